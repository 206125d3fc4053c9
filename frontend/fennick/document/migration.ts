import { sanitize_text_html } from './sanitizeHtml.ts';
import type { CanvasDocument, CanvasElement, CanvasPlacement, ObjectDocument, TextElement } from './types.ts';

export interface MigratingObject {
  id: string;
  document: ObjectDocument;
}

export interface MigrationInput {
  /** The loaded, repaired canvas document. */
  loaded: CanvasDocument;
  /** The workspace's knowledge objects, in the workspace's order. */
  objects: readonly MigratingObject[];
  /** Panels the editor already holds in memory for this workspace. */
  heldPlacements: readonly CanvasPlacement[];
  /** Panel positions recorded while the document was loading. */
  recordedPositions: readonly CanvasPlacement[];
}

export interface MigrationResult {
  document: CanvasDocument;
  /** The migrated document replaces the loaded one and must be saved. */
  changed: boolean;
}

export const MIGRATED_TEXT_TOP = 18;
export const MIGRATED_TEXT_STEP = 68;

/** Moves elements that earlier editors kept inside objects onto the canvas, and fills in placements. */
export function migrateCanvasDocument({ loaded, objects, heldPlacements, recordedPositions }: MigrationInput): MigrationResult {
  // Objects of this editor hold no elements: the loaded document's ids are gathered only when
  // one of them still does, so opening a big workspace does not walk every element for nothing.
  let known: Set<string> | null = null;
  const added: CanvasElement[] = [];
  for (const object of objects) {
    if (object.document.elements.length === 0) continue;
    known ??= new Set(loaded.elements.map((e) => e.id));
    const seen = known;
    object.document.elements.forEach((entry, i) => {
      if (seen.has(entry.id)) return;
      seen.add(entry.id);
      if (entry.type === 'rectangle') {
        added.push({ ...entry, parentObjectId: object.id });
        return;
      }
      const text: TextElement = {
        color: '#25332d',
        fontSize: 16,
        height: 56,
        html: sanitize_text_html(entry.html),
        id: entry.id,
        parentObjectId: object.id,
        textAlign: 'left',
        type: 'text',
        width: 260,
        x: 18,
        y: MIGRATED_TEXT_TOP + MIGRATED_TEXT_STEP * i,
      };
      added.push(text);
    });
  }

  if (added.length === 0 && recordedPositions.length === 0 && (loaded.placements.length > 0 || heldPlacements.length === 0)) {
    return { document: loaded, changed: false };
  }

  const placements = [...(loaded.placements.length > 0 ? loaded.placements : heldPlacements)];
  for (const recorded of recordedPositions) {
    const at = placements.findIndex((p) => p.objectId === recorded.objectId);
    if (at >= 0) placements[at] = recorded;
    else placements.push(recorded);
  }
  return { document: { elements: [...loaded.elements, ...added], placements, version: 1 }, changed: true };
}
