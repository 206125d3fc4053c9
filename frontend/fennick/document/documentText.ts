import { normalize_canvas_document, normalize_object_document } from './normalize.ts';
import { EMPTY_CANVAS_DOCUMENT, EMPTY_OBJECT_DOCUMENT, type CanvasDocument, type ObjectDocument } from './types.ts';

function parse(text: string | null | undefined): { ok: true; value: unknown } | { ok: false } {
  if (typeof text !== 'string' || text === '') return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export function readCanvasDocument(text: string | null | undefined): CanvasDocument {
  const parsed = parse(text);
  return parsed.ok ? normalize_canvas_document(parsed.value) : EMPTY_CANVAS_DOCUMENT;
}

export function readObjectDocument(text: string | null | undefined): ObjectDocument {
  const parsed = parse(text);
  return parsed.ok ? normalize_object_document(parsed.value) : EMPTY_OBJECT_DOCUMENT;
}

// Documents never change once made, so the written text of one can be kept with it; the
// save paths compare written texts on every save.
const canvasTexts = new WeakMap<object, string>();
const objectTexts = new WeakMap<object, string>();

/** The repaired document as compact JSON in the documents' key orders. */
export function writeCanvasDocument(document: CanvasDocument): string {
  let text = canvasTexts.get(document);
  if (text === undefined) {
    text = JSON.stringify(normalize_canvas_document(document));
    canvasTexts.set(document, text);
  }
  return text;
}

export function writeObjectDocument(document: ObjectDocument): string {
  let text = objectTexts.get(document);
  if (text === undefined) {
    text = JSON.stringify(normalize_object_document(document));
    objectTexts.set(document, text);
  }
  return text;
}

export function canvasDocumentsEqual(a: CanvasDocument, b: CanvasDocument): boolean {
  return a === b || writeCanvasDocument(a) === writeCanvasDocument(b);
}

export function objectDocumentsEqual(a: ObjectDocument, b: ObjectDocument): boolean {
  return a === b || writeObjectDocument(a) === writeObjectDocument(b);
}
