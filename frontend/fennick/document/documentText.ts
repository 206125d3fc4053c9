import { normalizeElement, normalizePlacement, normalize_canvas_document, normalize_object_document } from './normalize.ts';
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

// A change makes a new document that shares every untouched element with the previous one,
// so the written text of each element is kept too: a save after one edit repairs and writes
// that one element, and joins the others' texts.
const elementTexts = new WeakMap<object, string>();
const placementTexts = new WeakMap<object, string>();

function partText(part: unknown, repair: (value: unknown) => unknown, kept: WeakMap<object, string>): string {
  if (typeof part !== 'object' || part === null) {
    const repaired = repair(part);
    return repaired === null ? '' : JSON.stringify(repaired);
  }
  let text = kept.get(part);
  if (text === undefined) {
    const repaired = repair(part);
    text = repaired === null ? '' : JSON.stringify(repaired);
    kept.set(part, text);
  }
  return text;
}

function joined(parts: unknown, repair: (value: unknown) => unknown, kept: WeakMap<object, string>): string {
  if (!Array.isArray(parts)) return '';
  let out = '';
  for (const part of parts) {
    const text = partText(part, repair, kept);
    if (text === '') continue;
    out += out === '' ? text : `,${text}`;
  }
  return out;
}

/**
 * The repaired document as compact JSON in the documents' key orders: the same text as
 * JSON.stringify(normalize_canvas_document(document)), built from kept element texts.
 */
export function writeCanvasDocument(document: CanvasDocument): string {
  let text = canvasTexts.get(document);
  if (text === undefined) {
    const value = document as unknown as Record<string, unknown>;
    if (typeof value !== 'object' || value === null || value.version !== 1 || !Array.isArray(value.elements)) {
      text = JSON.stringify(normalize_canvas_document(document));
    } else {
      text = `{"elements":[${joined(value.elements, normalizeElement, elementTexts)}],"placements":[${joined(value.placements, normalizePlacement, placementTexts)}],"version":1}`;
    }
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
