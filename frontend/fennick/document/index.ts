export * from './types.ts';
export { sanitize_text_html, escapeHtml, TEXT_HTML_LIMIT } from './sanitizeHtml.ts';
export {
  normalize_canvas_document,
  normalize_object_document,
  normalizePlacement,
  clamp,
  isHexColour,
  isRecord,
  isFiniteNumber,
} from './normalize.ts';
export {
  readCanvasDocument,
  readObjectDocument,
  writeCanvasDocument,
  writeObjectDocument,
  canvasDocumentsEqual,
  objectDocumentsEqual,
} from './documentText.ts';
export { mediaIdentifier, elementIdentifier, formatUuid } from './identifiers.ts';
export { anchorWordId, anchorWords, fnv1aCodePoints } from './anchorWords.ts';
export { plainLabel } from './plainLabel.ts';
export { elementsHeldBy, elementsOfPanel, removePanel, removeElement, type Removal } from './containment.ts';
export { repositionElement, type PositionedElement } from './reposition.ts';
export { migrateCanvasDocument, type MigrationInput, type MigrationResult, type MigratingObject } from './migration.ts';
