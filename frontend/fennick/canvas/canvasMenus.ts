// The canvas's context menus: their labels, items and confirmations. The views give the
// actions; this module fixes what each menu offers.
import type { ContextMenuItem } from '../../ui/contextMenu/contextMenuState.svelte.ts';
import type { CanvasElement } from '../document/types.ts';

export interface MenuActions {
  setTool(tool: 'select' | 'rectangle' | 'arrow' | 'text'): void;
  focusPanel(): void;
  centre(): void;
  rename(): void;
  remove(): void;
  select(): void;
  edit(): void;
  view(): void;
}

type Action = keyof MenuActions;
type Entry = { id: string; label: string; icon: string; run: Action | ['setTool', 'select' | 'rectangle' | 'arrow' | 'text']; confirm?: string; danger?: boolean };

const build = (entries: Entry[], actions: Partial<MenuActions>): ContextMenuItem[] =>
  entries.map((e) => ({
    id: e.id,
    label: e.label,
    icon: e.icon,
    ...(e.confirm === undefined ? {} : { confirm: e.confirm }),
    ...(e.danger ? { danger: true } : {}),
    action: () => {
      if (Array.isArray(e.run)) actions.setTool?.(e.run[1]);
      else (actions[e.run] as (() => void) | undefined)?.();
    },
  }));

export function canvasMenu(actions: Partial<MenuActions>): { label: string; items: ContextMenuItem[] } {
  return {
    label: 'Canvas',
    items: build(
      [
        { id: 'select-tool', label: 'Select Tool', icon: '↖', run: ['setTool', 'select'] },
        { id: 'card-tool', label: 'Card Tool', icon: '▭', run: ['setTool', 'rectangle'] },
        { id: 'arrow-tool', label: 'Arrow Tool', icon: '→', run: ['setTool', 'arrow'] },
        { id: 'text-tool', label: 'Text Tool', icon: 'T', run: ['setTool', 'text'] },
      ],
      actions,
    ),
  };
}

export function panelMenu(title: string, actions: Partial<MenuActions>): { label: string; items: ContextMenuItem[] } {
  return {
    label: title,
    items: build(
      [
        { id: 'focus', label: 'Focus Panel', icon: '◎', run: 'focusPanel' },
        { id: 'centre', label: 'Back to center', icon: '⊕', run: 'centre' },
        { id: 'card-tool', label: 'Card Tool', icon: '▭', run: ['setTool', 'rectangle'] },
        { id: 'arrow-tool', label: 'Arrow Tool', icon: '→', run: ['setTool', 'arrow'] },
        { id: 'text-tool', label: 'Text Tool', icon: 'T', run: ['setTool', 'text'] },
        { id: 'rename', label: 'Rename Panel', icon: '✎', run: 'rename' },
        { id: 'delete', label: 'Delete Panel', icon: '🗑', run: 'remove', confirm: `${title}?`, danger: true },
      ],
      actions,
    ),
  };
}

export function elementMenu(element: CanvasElement, label: string, actions: Partial<MenuActions>): { label: string; items: ContextMenuItem[] } {
  const centre: Entry = { id: 'centre', label: 'Back to center', icon: '⊕', run: 'centre' };
  switch (element.type) {
    case 'rectangle':
      return {
        label: 'Card',
        items: build(
          [
            { id: 'select', label: 'Select Card', icon: '↖', run: 'select' },
            centre,
            { id: 'text-tool', label: 'Text Tool', icon: 'T', run: ['setTool', 'text'] },
            { id: 'delete', label: 'Delete Card', icon: '🗑', run: 'remove', confirm: 'Delete this card?', danger: true },
          ],
          actions,
        ),
      };
    case 'arrow':
      return {
        label: 'Arrow',
        items: build(
          [
            { id: 'select', label: 'Select Arrow', icon: '↖', run: 'select' },
            centre,
            { id: 'delete', label: 'Delete Arrow', icon: '🗑', run: 'remove', confirm: 'Delete this arrow?', danger: true },
          ],
          actions,
        ),
      };
    case 'text':
      return {
        label,
        items: build(
          [
            { id: 'select', label: 'Select Text', icon: '↖', run: 'select' },
            { id: 'edit', label: 'Edit Text', icon: '✎', run: 'edit' },
            centre,
            { id: 'delete', label: 'Delete Text', icon: '🗑', run: 'remove', confirm: 'Delete this text?', danger: true },
          ],
          actions,
        ),
      };
    case 'media': {
      const viewable = element.kind === 'image' || element.kind === 'gif';
      return {
        label,
        items: build(
          [
            ...(viewable ? [{ id: 'view', label: 'View', icon: '⤢', run: 'view' as const }] : []),
            { id: 'select', label: 'Select Media', icon: '↖', run: 'select' },
            centre,
            { id: 'delete', label: 'Delete Media', icon: '🗑', run: 'remove', confirm: 'Delete this media?', danger: true },
          ],
          actions,
        ),
      };
    }
  }
}

export interface ContentsMenuActions {
  choose(): void;
  centre(): void;
  textTool(): void;
  edit(): void;
  rename(): void;
  remove(): void;
}

/** The Contents tree's row menu, titled with the row's label. */
export function contentsMenu(
  node: { kind: 'panel' | 'card' | 'text' | 'media' | 'arrow'; label: string; placed: boolean },
  actions: ContentsMenuActions,
): { label: string; items: ContextMenuItem[] } {
  const item = (id: string, label: string, icon: string, action: () => void, confirm?: string): ContextMenuItem => ({
    id,
    label,
    icon,
    action,
    ...(confirm === undefined ? {} : { confirm, danger: true }),
  });
  const k = node.kind;
  const focus = node.kind === 'panel' && !node.placed ? item('place-panel', 'Place on Canvas', '◎', actions.choose) : item(`focus-${k}`, 'Focus on Canvas', '◎', actions.choose);
  const centre = item(`center-${k}`, 'Back to center', '⊕', actions.centre);
  switch (k) {
    case 'panel':
      return {
        label: node.label,
        items: [focus, centre, item('rename-panel', 'Rename Panel', '✎', actions.rename), item('delete-panel', 'Delete Panel', '🗑', actions.remove, `Delete ${node.label}?`)],
      };
    case 'card':
      return { label: node.label, items: [focus, centre, item('text-tool', 'Text Tool', 'T', actions.textTool), item('delete-card', 'Delete Card', '🗑', actions.remove, 'Delete this card?')] };
    case 'text':
      return { label: node.label, items: [focus, centre, item('edit-text', 'Edit Text', '✎', actions.edit), item('delete-text', 'Delete Text', '🗑', actions.remove, 'Delete this text?')] };
    case 'media':
      return { label: node.label, items: [focus, centre, item('delete-media', 'Delete Media', '🗑', actions.remove, 'Delete this media?')] };
    case 'arrow':
      return { label: node.label, items: [focus, centre, item('delete-arrow', 'Delete Arrow', '🗑', actions.remove, 'Delete this arrow?')] };
  }
}
