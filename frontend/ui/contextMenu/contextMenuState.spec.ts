import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isMenuKey } from './contextMenu.ts';
import { ContextMenuController, menuKeyTarget, type ContextMenuItem } from './contextMenuState.svelte.ts';

beforeEach(() => {
  // The menu's rule for editable targets asks whether the target is a node of the page.
  vi.stubGlobal('Node', class {});
});
afterEach(() => vi.unstubAllGlobals());

const event = (over: Partial<{ ctrlKey: boolean; metaKey: boolean }> = {}) => ({
  clientX: 10,
  clientY: 20,
  ctrlKey: false,
  metaKey: false,
  target: null,
  preventDefault: vi.fn(),
  ...over,
});

describe('context menu keys', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowUp', -1, 3, 2],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['Tab', 0, 3, null],
    ['ArrowDown', -1, 0, null],
  ])('%s from %i of %i → %j', (key, index, count, expected) => {
    expect(menuKeyTarget(key as string, index as number, count as number)).toBe(expected);
  });
});

describe('keys that open the menu of the focused item', () => {
  const none = { key: '', shiftKey: false, ctrlKey: false, altKey: false, metaKey: false };
  it.each([
    [{ key: 'ContextMenu' }, true],
    [{ key: 'F10', shiftKey: true }, true],
    [{ key: 'F10' }, false],
    [{ key: 'F10', shiftKey: true, ctrlKey: true }, false],
    [{ key: 'ContextMenu', altKey: true }, false],
    [{ key: 'Enter', shiftKey: true }, false],
  ])('%o → %s', (keys, expected) => {
    expect(isMenuKey({ ...none, ...keys })).toBe(expected);
  });
});

describe('context menu', () => {
  const run = vi.fn();
  const items: ContextMenuItem[] = [
    { id: 'open', label: 'Open', action: run },
    { id: 'delete', label: 'Delete', danger: true, confirm: 'Delete Notes.qkw?', action: run },
  ];

  it('with Ctrl or Cmd held suppresses the browser menu and opens none', () => {
    const menu = new ContextMenuController();
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      const e = event(modifier);
      expect(menu.open(e, 'Files', items)).toBe(false);
      expect(e.preventDefault).toHaveBeenCalled();
      expect(menu.menu).toBeNull();
    }
  });

  it('asks before a confirmed item runs; Cancel goes back to the list', () => {
    run.mockClear();
    const menu = new ContextMenuController();
    expect(menu.open(event(), 'Notes.qkw', items)).toBe(true);
    expect(menu.menu).toMatchObject({ label: 'Notes.qkw', x: 10, y: 20, confirming: null });
    menu.choose(items[1]);
    expect(menu.menu?.confirming).toBe(items[1]);
    expect(run).not.toHaveBeenCalled();
    menu.cancelConfirmation();
    expect(menu.menu?.confirming).toBeNull();
    menu.choose(items[1]);
    menu.choose(items[1]);
    expect(run).toHaveBeenCalledTimes(1);
    expect(menu.menu).toBeNull();
  });

  it('runs an item without confirmation at once and closes', () => {
    run.mockClear();
    const menu = new ContextMenuController();
    menu.open(event(), 'Notes.qkw', items);
    menu.choose(items[0]);
    expect(run).toHaveBeenCalledTimes(1);
    expect(menu.menu).toBeNull();
  });
});
