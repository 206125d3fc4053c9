// The sentences the canvas says in its polite live region after moving things.

export type ElementKindName = 'Card' | 'Text' | 'Media' | 'Arrow';

export interface ElementMove {
  kind: ElementKindName;
  /** A new element (drawn or created) rather than one that moved. */
  created: boolean;
  /** The move happened inside a panel's layer. */
  fromPanel: boolean;
  /** Where it ended: held by a card, in a panel, or on the world layer. */
  heldByCard: boolean;
  panelId: string | null;
  panelTitle?: string | null;
}

export function elementMoveAnnouncement(move: ElementMove): string {
  if (!move.fromPanel) {
    const where = move.heldByCard ? 'attached to card' : move.panelId !== null ? 'attached to panel' : 'on canvas';
    return `${move.kind} ${move.created ? 'added' : 'moved'} ${where}.`;
  }
  const where = move.heldByCard
    ? 'attached to card'
    : move.panelId !== null
      ? `attached to ${move.panelTitle?.trim() || 'panel'}`
      : 'detached from panel';
  return `${move.kind} ${where}.`;
}

export function panelPlacedAnnouncement(title: string, x: number, y: number, isNew: boolean): string {
  return isNew ? `${title} added to the canvas at ${x}, ${y}.` : `${title} moved to ${x}, ${y} on the canvas.`;
}

export function panelsMovedAnnouncement(titles: readonly string[], first: { x: number; y: number }): string {
  return titles.length === 1 ? panelPlacedAnnouncement(titles[0], first.x, first.y, false) : `${titles.length} panels moved on the canvas.`;
}

export function panelsCentredAnnouncement(titles: readonly string[]): string {
  return titles.length === 1 ? `${titles[0]} moved to the canvas center.` : `${titles.length} panels moved to the canvas center.`;
}

export const ELEMENTS_CENTRED = 'Selected elements moved to the canvas center.';
