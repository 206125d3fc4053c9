// Explanation phrases in a text block's plain text: the anchor made from a selection, and
// finding the phrase again after the text was edited.
import { anchorWords } from '../../document/anchorWords.ts';
import type { TextRangeAnchor } from '../../document/types.ts';

export const PHRASE_COLOUR = '#635be0';
export const CHAR_WIDTH = 0.56;
export const LINE_HEIGHT = 1.42;
const QUOTE_LIMIT = 512;

export const PHRASE_TEXTS = {
  openBlock: 'Open a text block and select a word or phrase first.',
  selectFirst: 'Select a word or phrase first.',
  gone: 'The selected phrase is no longer available.',
  clickTarget: 'Click a card, text block, panel, or media element to connect the arrow.',
} as const;

const fold = (text: string) => text.replace(/\s+/g, ' ');

/** "Drag from the highlighted phrase or click an explanation target for “…”." */
export function armedAnnouncement(quote: string): string {
  return `Drag from the highlighted phrase or click an explanation target for “${quote}”.`;
}

/** A quote for the chip and the hint: over 52 characters it is cut to 49 and "…". */
export function shortQuote(quote: string): string {
  const chars = Array.from(quote);
  return chars.length > 52 ? `${chars.slice(0, 49).join('')}…` : quote;
}

export interface SelectionGeometry {
  /** The selection's rectangle relative to the block, in canvas units, when the browser gives one. */
  readonly rect: { x: number; y: number; width: number; height: number } | null;
  readonly blockWidth: number;
  readonly blockHeight: number;
  readonly scrollHeight: number;
  readonly fontSize: number;
}

/**
 * The anchor of a selection [start, end) in a block's plain text: white space at either end
 * left out, the quote folded, the box clamped into the block; null when nothing is left.
 */
export function anchorFromSelection(elementId: string, plain: string, start: number, end: number, geometry: SelectionGeometry): TextRangeAnchor | null {
  let s = Math.max(0, Math.min(start, end, plain.length));
  let e = Math.min(plain.length, Math.max(start, end));
  while (s < e && /\s/.test(plain[s])) s += 1;
  while (e > s && /\s/.test(plain[e - 1])) e -= 1;
  if (e <= s) return null;
  const quote = fold(plain.slice(s, e)).slice(0, QUOTE_LIMIT);
  if (quote.trim() === '') return null;
  const { rect, blockWidth, blockHeight, scrollHeight, fontSize } = geometry;
  const x = Math.min(Math.max(0, rect?.x ?? 0), Math.max(0, blockWidth - 1));
  const y = Math.min(Math.max(0, rect?.y ?? 0), Math.max(0, Math.max(blockHeight, scrollHeight) - 1));
  const width = rect && rect.width > 0 ? rect.width : Math.min(blockWidth, quote.length * fontSize * CHAR_WIDTH);
  const height = rect && rect.height > 0 ? rect.height : fontSize * LINE_HEIGHT;
  const words = anchorWords(elementId, plain, s, e);
  return {
    endOffset: e,
    height: Math.max(1, Math.min(height, Math.max(blockHeight, scrollHeight) - y)),
    quote,
    startOffset: s,
    ...(words.length > 0 ? { words } : {}),
    width: Math.max(1, Math.min(width, blockWidth - x)),
    x,
    y,
  };
}

function nearest(text: string, needle: string, to: number): number {
  let best = -1;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
    if (best < 0 || Math.abs(at - to) < Math.abs(best - to)) best = at;
  }
  return best;
}

function nearestWord(text: string, word: string, to: number): number {
  let best = -1;
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    const before = at === 0 || /\s/.test(text[at - 1]);
    const after = at + word.length === text.length || /\s/.test(text[at + word.length]);
    if (before && after && (best < 0 || Math.abs(at - to) < Math.abs(best - to))) best = at;
  }
  return best;
}

/**
 * Finds a phrase in the block's current plain text: the trimmed quote nearest its stored
 * start, else the span of its words, else the quote with white space folded; null when it is gone.
 */
export function findPhrase(text: string, anchor: TextRangeAnchor): { start: number; end: number } | null {
  const s0 = Math.min(anchor.startOffset, text.length);
  const quote = anchor.quote.trim();
  if (quote !== '') {
    const at = nearest(text, quote, s0);
    if (at >= 0) return { start: at, end: at + quote.length };
  }
  if (anchor.words && anchor.words.length > 0) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const word of anchor.words) {
      const w = word.text.trim();
      if (w === '') continue;
      let at = nearestWord(text, w, word.startOffset);
      if (at < 0) at = nearest(text, w, s0);
      if (at < 0) continue;
      lo = Math.min(lo, at);
      hi = Math.max(hi, at + w.length);
    }
    if (hi > lo) return { start: lo, end: hi };
  }
  const folded = fold(quote);
  if (folded === '') return null;
  // The text folded the same way, with a map from each folded character back to the real text.
  const map: number[] = [];
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    if (/\s/.test(text[i])) {
      if (out.endsWith(' ')) continue;
      out += ' ';
    } else out += text[i];
    map.push(i);
  }
  while (out.endsWith(' ')) {
    out = out.slice(0, -1);
    map.pop();
  }
  const foldedStart = map.findIndex((i) => i >= s0);
  const at = nearest(out, folded, foldedStart < 0 ? out.length : foldedStart);
  if (at < 0) return null;
  return { start: map[at], end: map[at + folded.length - 1] + 1 };
}
