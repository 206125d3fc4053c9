import { blockTexts, plainLabel } from '../document/plainLabel.ts';
import { elementPlace } from '../document/spaces.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';

export const SEARCH_LIMIT = 50;
export const FLASH_MS = 1_100;
export const EMPTY_QUERY_HINT = 'Type to search this canvas.';
export const NO_MATCH_HINT = 'No matching canvas items.';

export interface SearchResult {
  key: string;
  id: string;
  kind: 'panel' | 'element';
  label: string;
  subtitle: string;
  object?: KnowledgeObject;
  element?: CanvasElement;
}

export interface SearchOutcome {
  results: SearchResult[];
  /** The hint shown instead of results, or null when there are results. */
  hint: string | null;
}

const lower = (text: string) => text.toLocaleLowerCase();

function phraseOf(element: CanvasElement): string | null {
  return element.type === 'arrow' ? (element.startAttachment?.textRange?.quote ?? null) : null;
}

/** Panels first (placed or not), then canvas elements in document order; at most 50. */
export function canvasSearch(
  field: string,
  objects: readonly KnowledgeObject[],
  document: CanvasDocument,
  textOf: (html: string) => string = blockTexts.textOf,
): SearchOutcome {
  const query = lower(field.trim());
  if (query === '') return { results: [], hint: EMPTY_QUERY_HINT };
  const results: SearchResult[] = [];
  const consider = (result: SearchResult, searched: string[]) => {
    if (results.length < SEARCH_LIMIT && searched.some((text) => lower(text).includes(query))) results.push(result);
  };

  for (const object of objects) {
    if (results.length >= SEARCH_LIMIT) break;
    const label = object.title.trim() || 'Untitled panel';
    consider({ key: `panel:${object.id}`, id: object.id, kind: 'panel', label, subtitle: 'Panel', object }, [label, 'Panel', object.type]);
  }

  let cards = 0;
  for (const element of document.elements) {
    if (results.length >= SEARCH_LIMIT) break;
    const base = { key: `element:${element.id}`, id: element.id, kind: 'element' as const, element };
    switch (element.type) {
      case 'rectangle': {
        cards += 1;
        const label = `Card ${cards}`;
        const subtitle = element.parentObjectId !== undefined ? 'Card · Panel' : 'Card · Canvas';
        consider({ ...base, label, subtitle }, [label, subtitle]);
        break;
      }
      case 'text': {
        const plain = textOf(element.html);
        const label = plainLabel(plain);
        const subtitle = `Text · ${elementPlace(element)}`;
        consider({ ...base, label, subtitle }, [label, plain, subtitle]);
        break;
      }
      case 'media': {
        const label = element.name.trim() || 'Untitled media';
        const subtitle = `${element.kind} · ${elementPlace(element)}`;
        consider({ ...base, label, subtitle }, [label, subtitle, element.mimeType, element.mediaId]);
        break;
      }
      default: {
        const phrase = phraseOf(element);
        const subtitle =
          phrase !== null
            ? `Arrow · “${phrase.length > 72 ? `${phrase.slice(0, 72)}…` : phrase}”`
            : element.parentObjectId !== undefined
              ? 'Arrow · Panel'
              : 'Arrow · Canvas';
        consider({ ...base, label: 'Arrow', subtitle }, phrase !== null ? ['Arrow', subtitle, phrase] : ['Arrow', subtitle]);
      }
    }
  }
  return { results, hint: results.length === 0 ? NO_MATCH_HINT : null };
}

/**
 * Where the query shows in a flashed text block: its first occurrence ignoring case, or else
 * its words with any white space between them. Offsets into the text, or null.
 */
export function queryMark(text: string, field: string): { start: number; end: number } | null {
  const query = field.trim();
  if (query === '') return null;
  const at = lower(text).indexOf(lower(query));
  if (at >= 0) return { start: at, end: at + query.length };
  const words = query.split(/\s+/).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  const match = new RegExp(words.join('\\s+'), 'iu').exec(text);
  return match ? { start: match.index, end: match.index + match[0].length } : null;
}

/** A result's flash: a newer flash replaces it, and the older timer then clears nothing. */
export class SearchFlash {
  readonly #show: (key: string | null) => void;
  #current: object | null = null;

  constructor(show: (key: string | null) => void) {
    this.#show = show;
  }

  flash(key: string): void {
    const token = {};
    this.#current = token;
    this.#show(key);
    setTimeout(() => {
      if (this.#current !== token) return;
      this.#current = null;
      this.#show(null);
    }, FLASH_MS);
  }
}
