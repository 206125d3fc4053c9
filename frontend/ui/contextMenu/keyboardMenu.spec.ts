import { describe, expect, it } from 'vitest';
import { isMenuKey, keyboardMenuEvent, listKeyTarget } from './keyboardMenu.ts';

describe('keyboard menus', () => {
  it.each([
    [{ key: 'ContextMenu', shiftKey: false }, true],
    [{ key: 'F10', shiftKey: true }, true],
    [{ key: 'F10', shiftKey: false }, false],
    [{ key: 'F10', shiftKey: true, ctrlKey: true }, false],
    [{ key: 'Enter', shiftKey: false }, false],
  ])('%j opens a menu: %s', (event, opens) => {
    expect(isMenuKey(event)).toBe(opens);
  });

  it('places the menu inside the lower left corner of the item', () => {
    const element = { getBoundingClientRect: () => ({ left: 100, top: 40, width: 300, height: 60, bottom: 100, right: 400 }) } as unknown as Element;
    let prevented = 0;
    const event = keyboardMenuEvent({ preventDefault: () => (prevented += 1) }, element);
    expect([event.clientX, event.clientY, event.target]).toEqual([116, 92, element]);
    event.preventDefault();
    expect(prevented).toBe(1);
  });

  it.each([
    ['ArrowUp', 0, 0],
    ['ArrowUp', 3, 2],
    ['ArrowDown', 4, 4],
    ['Home', 3, 0],
    ['End', 1, 4],
    ['Tab', 1, null],
  ])('%s from %i of 5 goes to %s', (key, index, target) => {
    expect(listKeyTarget(key, index, 5)).toBe(target);
  });
});
