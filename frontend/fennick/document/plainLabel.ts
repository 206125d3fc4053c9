export const PLAIN_LABEL_LIMIT = 80;

/** A text block's label for lists and accessible names, from its text content. */
export function plainLabel(textContent: string): string {
  const folded = textContent.replace(/\s+/g, ' ').trim().slice(0, PLAIN_LABEL_LIMIT);
  return folded === '' ? 'Untitled text' : folded;
}

/** The text content of sanitised block HTML, read through an inert document when there is one. */
export function htmlTextContent(html: string): string {
  if (typeof DOMParser === 'undefined') {
    return html.replace(/<[^>]*>/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#039;/g, "'").replace(/&amp;/g, '&');
  }
  return new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '';
}

/** How many blocks' texts are kept; a workspace larger than this parses its oldest again. */
export const BLOCK_TEXT_LIMIT = 50_000;

/**
 * A text block's text content, parsed once per revision of its HTML: the Contents rows and
 * the search ask for every block on each build, and the page's parser is by far their cost.
 */
export class BlockTexts {
  readonly #parse: (html: string) => string;
  readonly #limit: number;
  // A Map keeps insertion order: the first entry is the least recently asked for.
  readonly #texts = new Map<string, string>();

  constructor(parse: (html: string) => string = htmlTextContent, limit = BLOCK_TEXT_LIMIT) {
    this.#parse = parse;
    this.#limit = limit;
  }

  readonly textOf = (html: string): string => {
    const known = this.#texts.get(html);
    if (known !== undefined) {
      this.#texts.delete(html);
      this.#texts.set(html, known);
      return known;
    }
    const text = this.#parse(html);
    if (this.#texts.size >= this.#limit) this.#texts.delete(this.#texts.keys().next().value as string);
    this.#texts.set(html, text);
    return text;
  };
}

/** The page's block texts, shared by the Contents rows, the search and the element menus. */
export const blockTexts = new BlockTexts();
