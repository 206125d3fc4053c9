import { allowsContextMenu } from './contextMenu.ts';
import { listKeyTarget } from './keyboardMenu.ts';

export interface ContextMenuItem {
  id: string;
  label: string;
  icon?: string;
  hint?: string;
  danger?: boolean;
  /** Asked in bold, with "This cannot be undone.", before the action runs. */
  confirm?: string;
  action: () => void;
}

export interface OpenMenu {
  label: string;
  items: readonly ContextMenuItem[];
  x: number;
  y: number;
  confirming: ContextMenuItem | null;
}

export interface MenuOpenEvent {
  clientX: number;
  clientY: number;
  ctrlKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

/** The menu's own keys: round the list, see `listKeyTarget`. */
export function menuKeyTarget(key: string, index: number, count: number): number | null {
  return listKeyTarget(key, index, count, true);
}

const FOCUSABLE = 'button, input, select, textarea, summary, [href], [tabindex]:not([tabindex="-1"])';

/**
 * The control the menu belongs to, for the focus to go back to: the focusable item that was
 * right-clicked or had the menu key, else whatever held the focus.
 */
function openerOf(target: EventTarget | null): HTMLElement | null {
  if (typeof document === 'undefined') return null;
  const element = typeof Element !== 'undefined' && target instanceof Element ? target.closest<HTMLElement>(FOCUSABLE) : null;
  if (element) return element;
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

function returnFocus(opener: HTMLElement | null): void {
  if (opener?.isConnected) opener.focus({ preventScroll: true });
}

/** The page's one context menu, opened by any area with a label and items. */
export class ContextMenuController {
  #menu = $state<OpenMenu | null>(null);
  #opener: HTMLElement | null = null;

  get menu(): OpenMenu | null {
    return this.#menu;
  }

  /**
   * Opens the menu at the pointer. With Ctrl or Cmd held no menu opens (and the browser's is
   * suppressed); over editable fields and selected text the browser's own menu stays.
   */
  open(event: MenuOpenEvent, label: string, items: readonly ContextMenuItem[]): boolean {
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      this.close();
      return false;
    }
    const selection = typeof window === 'undefined' ? null : window.getSelection();
    if (allowsContextMenu(event.target, selection)) return false;
    event.preventDefault();
    // A second request while the menu has the focus keeps the first one's opener.
    const opener = openerOf(event.target);
    if (!this.#menu || !opener?.closest('[data-quorlen-menu]')) this.#opener = opener;
    this.#menu = { label, items, x: event.clientX, y: event.clientY, confirming: null };
    return true;
  }

  /** Closes without touching the focus: the user has put it somewhere else (a click, another window). */
  close(): void {
    this.#menu = null;
    this.#opener = null;
  }

  /** Closes at the user's request (Escape, Tab) and gives the focus back to the opener. */
  dismiss(): void {
    const opener = this.#opener;
    this.close();
    returnFocus(opener);
  }

  /** Runs an item, or first asks for its confirmation. */
  choose(item: ContextMenuItem): void {
    const menu = this.#menu;
    if (!menu) return;
    if (item.confirm !== undefined && menu.confirming !== item) {
      this.#menu = { ...menu, confirming: item };
      return;
    }
    // The focus goes back first, so an action that opens a dialog or a field takes it from there.
    const opener = this.#opener;
    this.close();
    returnFocus(opener);
    item.action();
  }

  cancelConfirmation(): void {
    if (this.#menu) this.#menu = { ...this.#menu, confirming: null };
  }
}

export const contextMenu = new ContextMenuController();
