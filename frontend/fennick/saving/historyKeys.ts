export type HistoryAction = 'undo' | 'redo';

export interface HistoryKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  isComposing?: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

/** Inputs and editable text keep their own undo. */
function isEditable(target: EventTarget | null): boolean {
  if (!target || typeof target !== 'object') return false;
  const element = target as { tagName?: unknown; isContentEditable?: unknown };
  const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable === true;
}

/** Ctrl or Cmd with Z undoes; with Shift and Z, or with Y, redoes. */
export function historyAction(event: HistoryKeyEvent): HistoryAction | null {
  if (event.defaultPrevented || event.isComposing || event.altKey) return null;
  if (!event.ctrlKey && !event.metaKey) return null;
  if (isEditable(event.target)) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y') return 'redo';
  return null;
}
