import { isRecord } from '../../lib/looseRecord.ts';
import { sanitize_text_html } from './sanitizeHtml.ts';
import {
  EMPTY_CANVAS_DOCUMENT,
  EMPTY_OBJECT_DOCUMENT,
  type AnchorWord,
  type ArrowAttachment,
  type ArrowElement,
  type AttachmentSide,
  type CanvasDocument,
  type CanvasElement,
  type CanvasPlacement,
  type CardElement,
  type HeadMode,
  type LineStyle,
  type MediaElement,
  type MediaKind,
  type ObjectDocument,
  type ObjectElement,
  type Point,
  type TextAlign,
  type TextElement,
  type TextRangeAnchor,
} from './types.ts';

// Every repaired record is built key by key in its written order, so that writing it is a
// plain JSON.stringify.

type Json = Record<string, unknown>;

export const MAX_CONTROL_POINTS = 32;
export const MAX_ANCHOR_WORDS = 128;
export const QUOTE_LIMIT = 512;
export const WORD_LIMIT = 160;
export const MEDIA_NAME_LIMIT = 240;
export const MEDIA_TYPE_LIMIT = 160;

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;
const TEXT_ALIGNS: readonly string[] = ['left', 'center', 'right'];
const MEDIA_KINDS: readonly string[] = ['audio', 'gif', 'image', 'video'];
const SIDES: readonly string[] = ['bottom', 'left', 'right', 'top'];
const HEAD_MODES: readonly string[] = ['end', 'both', 'none'];
const LINE_STYLES: readonly string[] = ['solid', 'dashed', 'dotted'];


export { isRecord };

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

const isString = (value: unknown): value is string => typeof value === 'string';

function finite(v: Json, ...keys: string[]): boolean {
  return keys.every((key) => isFiniteNumber(v[key]));
}

/** Clamps into [low, high]; when high is below low, low wins. */
export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

export function isHexColour(value: unknown): value is string {
  return typeof value === 'string' && HEX_COLOUR.test(value);
}

export function normalizePlacement(v: unknown): CanvasPlacement | null {
  if (!isRecord(v) || !isString(v.objectId) || !finite(v, 'x', 'y', 'width', 'height')) return null;
  const out: { -readonly [K in keyof CanvasPlacement]: CanvasPlacement[K] } = {
    height: v.height as number,
    objectId: v.objectId,
    width: v.width as number,
    x: v.x as number,
    y: v.y as number,
  };
  if (isHexColour(v.fill)) out.fill = v.fill;
  if (isHexColour(v.stroke)) out.stroke = v.stroke;
  return out;
}

export function normalizeCard(v: Json): CardElement | null {
  if (v.type !== 'rectangle' || !isString(v.id) || !isString(v.fill) || !isString(v.stroke)) return null;
  if (!finite(v, 'x', 'y', 'width', 'height', 'radius', 'strokeWidth')) return null;
  const out: { -readonly [K in keyof CardElement]: CardElement[K] } = {
    fill: v.fill,
    height: v.height as number,
    id: v.id,
    radius: v.radius as number,
    stroke: v.stroke,
    strokeWidth: v.strokeWidth as number,
    type: 'rectangle',
    width: v.width as number,
    x: v.x as number,
    y: v.y as number,
  };
  if (isString(v.parentObjectId)) out.parentObjectId = v.parentObjectId;
  return out;
}

function normalizeText(v: Json): TextElement | null {
  if (v.type !== 'text' || !isString(v.id) || !isString(v.html) || !isString(v.color)) return null;
  if (!finite(v, 'fontSize', 'x', 'y', 'width', 'height')) return null;
  if (!isString(v.textAlign) || !TEXT_ALIGNS.includes(v.textAlign)) return null;
  const out: { -readonly [K in keyof TextElement]: TextElement[K] } = {
    color: v.color,
    fontSize: v.fontSize as number,
    height: v.height as number,
    html: sanitize_text_html(v.html),
    id: v.id,
    textAlign: v.textAlign as TextAlign,
    type: 'text',
    width: v.width as number,
    x: v.x as number,
    y: v.y as number,
  };
  if (isString(v.parentObjectId)) out.parentObjectId = v.parentObjectId;
  if (isString(v.parentElementId)) out.parentElementId = v.parentElementId;
  if (v.leftBars === 1 || v.leftBars === 2) out.leftBars = v.leftBars;
  return out;
}

function normalizeMedia(v: Json): MediaElement | null {
  if (v.type !== 'media' || !isString(v.id) || !isString(v.name) || !isString(v.mimeType)) return null;
  if (!isString(v.kind) || !MEDIA_KINDS.includes(v.kind)) return null;
  if (!finite(v, 'size', 'width', 'height', 'x', 'y')) return null;
  const out: { -readonly [K in keyof MediaElement]: MediaElement[K] } = {
    height: Math.max(1, v.height as number),
    id: v.id,
    kind: v.kind as MediaKind,
    mediaId: isString(v.mediaId) ? v.mediaId : v.id,
    mimeType: v.mimeType.slice(0, MEDIA_TYPE_LIMIT),
    name: v.name.slice(0, MEDIA_NAME_LIMIT),
    size: Math.max(0, v.size as number),
    type: 'media',
    width: Math.max(1, v.width as number),
    x: v.x as number,
    y: v.y as number,
  };
  if (isString(v.parentObjectId)) out.parentObjectId = v.parentObjectId;
  if (isString(v.parentElementId)) out.parentElementId = v.parentElementId;
  return out;
}

function normalizePoint(v: unknown): Point | null {
  return isRecord(v) && finite(v, 'x', 'y') ? { x: v.x as number, y: v.y as number } : null;
}

/** The one control point of an arrow stored before control points existed. */
export function legacyControlPoint(start: Point, end: Point, curvature: unknown): Point {
  const c = isFiniteNumber(curvature) ? clamp(curvature, -1, 1) : 0;
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const length = Math.hypot(dx, dy);
  const mid = { x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 };
  if (length < 0.001 || Math.abs(c) < 0.001) return mid;
  const shift = c * length * 0.45;
  return { x: mid.x + (-dy / length) * shift, y: mid.y + (dx / length) * shift };
}

function normalizeWords(value: unknown, start: number, end: number): AnchorWord[] {
  if (!Array.isArray(value)) return [];
  const out: AnchorWord[] = [];
  const seen = new Set<string>();
  for (const w of value) {
    if (out.length >= MAX_ANCHOR_WORDS) break;
    if (!isRecord(w) || !isString(w.id) || !isString(w.text) || !finite(w, 'startOffset', 'endOffset')) continue;
    const id = w.id.trim().slice(0, WORD_LIMIT);
    const wordStart = Math.max(0, Math.floor(w.startOffset as number));
    const wordEnd = Math.min(wordStart + QUOTE_LIMIT, Math.floor(w.endOffset as number));
    if (id === '' || seen.has(id) || wordEnd <= wordStart || wordEnd <= start || wordStart >= end) continue;
    seen.add(id);
    out.push({ endOffset: wordEnd, id, startOffset: wordStart, text: w.text.slice(0, WORD_LIMIT) });
  }
  return out;
}

export function normalizeTextRange(v: unknown): TextRangeAnchor | null {
  if (!isRecord(v) || !isString(v.quote) || !finite(v, 'startOffset', 'endOffset', 'x', 'y', 'width', 'height')) {
    return null;
  }
  const startOffset = Math.max(0, Math.floor(v.startOffset as number));
  const endOffset = Math.max(startOffset, Math.floor(v.endOffset as number));
  const words = normalizeWords(v.words, startOffset, endOffset);
  const head = {
    endOffset,
    height: Math.max(1, v.height as number),
    quote: v.quote.slice(0, QUOTE_LIMIT),
    startOffset,
  };
  const tail = { width: Math.max(1, v.width as number), x: v.x as number, y: v.y as number };
  return words.length > 0 ? { ...head, words, ...tail } : { ...head, ...tail };
}

function normalizeAttachment(v: unknown): ArrowAttachment | null {
  if (!isRecord(v) || !isFiniteNumber(v.offset) || !isString(v.side) || !SIDES.includes(v.side)) return null;
  if (!isString(v.elementId) && !isString(v.objectId)) return null;
  const out: { -readonly [K in keyof ArrowAttachment]: ArrowAttachment[K] } = {
    offset: clamp(v.offset, 0, 1),
    side: v.side as AttachmentSide,
  };
  if (isString(v.elementId)) out.elementId = v.elementId;
  if (isString(v.objectId)) out.objectId = v.objectId;
  const point = normalizePoint(v.point);
  if (point) out.point = { x: clamp(point.x, 0, 1), y: clamp(point.y, 0, 1) };
  const range = normalizeTextRange(v.textRange);
  if (range) out.textRange = range;
  return out;
}

function normalizeArrow(v: Json): ArrowElement | null {
  if (v.type !== 'arrow' || !isString(v.id) || !isString(v.stroke)) return null;
  if (!finite(v, 'x', 'y', 'width', 'height', 'startX', 'startY', 'endX', 'endY', 'strokeWidth')) return null;
  const start = { x: v.startX as number, y: v.startY as number };
  const end = { x: v.endX as number, y: v.endY as number };
  let controlPoints: Point[];
  if (Array.isArray(v.controlPoints)) {
    controlPoints = [];
    for (const entry of v.controlPoints) {
      if (controlPoints.length >= MAX_CONTROL_POINTS) break;
      const point = normalizePoint(entry);
      if (point) controlPoints.push(point);
    }
  } else {
    controlPoints = [legacyControlPoint(start, end, v.curvature)];
  }
  const out: { -readonly [K in keyof ArrowElement]: ArrowElement[K] } = {
    controlPoints,
    endX: end.x,
    endY: end.y,
    headMode: isString(v.headMode) && HEAD_MODES.includes(v.headMode) ? (v.headMode as HeadMode) : 'end',
    height: Math.max(1, v.height as number),
    id: v.id,
    startX: start.x,
    startY: start.y,
    stroke: v.stroke,
    strokeWidth: Math.max(1, v.strokeWidth as number),
    type: 'arrow',
    lineStyle: isString(v.lineStyle) && LINE_STYLES.includes(v.lineStyle) ? (v.lineStyle as LineStyle) : 'solid',
    width: Math.max(1, v.width as number),
    x: v.x as number,
    y: v.y as number,
  };
  if (isString(v.parentObjectId)) out.parentObjectId = v.parentObjectId;
  if (v.showTextOutline === true) out.showTextOutline = true;
  const startAttachment = normalizeAttachment(v.startAttachment);
  if (startAttachment) out.startAttachment = startAttachment;
  const endAttachment = normalizeAttachment(v.endAttachment);
  if (endAttachment) out.endAttachment = endAttachment;
  return out;
}

export function normalizeElement(v: unknown): CanvasElement | null {
  if (!isRecord(v)) return null;
  return normalizeCard(v) ?? normalizeArrow(v) ?? normalizeMedia(v) ?? normalizeText(v);
}

export function normalize_canvas_document(value: unknown): CanvasDocument {
  if (!isRecord(value) || value.version !== 1 || !Array.isArray(value.elements)) return EMPTY_CANVAS_DOCUMENT;
  const elements: CanvasElement[] = [];
  for (const entry of value.elements) {
    const element = normalizeElement(entry);
    if (element) elements.push(element);
  }
  const placements: CanvasPlacement[] = [];
  if (Array.isArray(value.placements)) {
    for (const entry of value.placements) {
      const placement = normalizePlacement(entry);
      if (placement) placements.push(placement);
    }
  }
  return { elements, placements, version: 1 };
}

function normalizeObjectElement(v: unknown): ObjectElement | null {
  if (!isRecord(v)) return null;
  if (v.type === 'rich-text' && isString(v.id) && isString(v.html)) {
    return { html: v.html, id: v.id, type: 'rich-text' };
  }
  return normalizeCard(v);
}

export function normalize_object_document(value: unknown): ObjectDocument {
  if (!isRecord(value) || value.version !== 1 || !Array.isArray(value.elements)) return EMPTY_OBJECT_DOCUMENT;
  const elements: ObjectElement[] = [];
  for (const entry of value.elements) {
    const element = normalizeObjectElement(entry);
    if (element) elements.push(element);
  }
  const frame = value.frame;
  if (isRecord(frame) && finite(frame, 'width', 'height')) {
    return { elements, version: 1, frame: { height: frame.height as number, width: frame.width as number } };
  }
  return { elements, version: 1 };
}
