import type { AnchorWord } from './types.ts';
import { MAX_ANCHOR_WORDS, WORD_LIMIT } from './normalize.ts';

const FNV_OFFSET = 2_166_136_261;
const FNV_PRIME = 16_777_619;

/** FNV-1a over 32 bits, one step per Unicode code point, as an unsigned number. */
export function fnv1aCodePoints(text: string): number {
  let hash = FNV_OFFSET;
  for (const char of text) {
    hash ^= char.codePointAt(0)!;
    hash = Math.imul(hash, FNV_PRIME) >>> 0;
  }
  return hash >>> 0;
}

export function anchorWordId(elementId: string, start: number, end: number, word: string): string {
  const hash = fnv1aCodePoints(`${elementId}:${start}:${end}:${word}`);
  return `word-${start}-${end}-${hash.toString(36)}`;
}

/** The words of a phrase: every run of non-white-space that overlaps it, in order. */
export function anchorWords(elementId: string, plainText: string, start: number, end: number): AnchorWord[] {
  const words: AnchorWord[] = [];
  for (const match of plainText.matchAll(/\S+/g)) {
    if (words.length >= MAX_ANCHOR_WORDS) break;
    const runStart = match.index;
    const runEnd = runStart + match[0].length;
    if (runEnd <= start || runStart >= end) continue;
    words.push({
      endOffset: runEnd,
      id: anchorWordId(elementId, runStart, runEnd, match[0]),
      startOffset: runStart,
      text: match[0].slice(0, WORD_LIMIT),
    });
  }
  return words;
}
