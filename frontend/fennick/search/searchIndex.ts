import type { SlicedJob } from '../../lib/slicedWork.ts';
import { EMPTY_QUERY_HINT, NO_MATCH_HINT, SEARCH_LIMIT, type SearchOutcome, type SearchResult } from '../canvas/search.ts';
import { blockTexts, plainLabel } from '../document/plainLabel.ts';
import { elementPlace } from '../document/spaces.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';

const lower = (text: string) => text.toLocaleLowerCase();

/** One candidate: its result and the texts it is found by, joined and in lower case. */
interface Entry {
  result: SearchResult;
  /** The searched texts joined by a character no typed query holds, so one comparison does. */
  joined: string;
  /** Only when a searched text itself holds that character: the texts apart, in lower case. */
  parts?: string[];
}

interface ElementEntry extends Entry {
  /** Cards only: which card it was counted as, since its label is its place among the cards. */
  card: number;
}

// Between two searched texts, and between two candidates of a group: a query without it
// cannot match across it. Lower-casing the joined texts at once gives what lower-casing each
// does (the separator is no letter, so no letter's case depends on it) at a fraction of the cost.
const SEPARATOR = '\u0000';
// Candidates are compared in groups first, one comparison over a group's joined texts, so a
// keystroke that matches little does a few hundred comparisons at 20,000 blocks.
const GROUP = 256;

function joinedOf(searched: string[]): Pick<Entry, 'joined' | 'parts'> {
  const joined = lower(searched.join(SEPARATOR));
  return searched.some((text) => text.includes(SEPARATOR)) ? { joined, parts: searched.map(lower) } : { joined };
}

function panelEntry(object: KnowledgeObject): Entry {
  const label = object.title.trim() || 'Untitled panel';
  return {
    result: { key: `panel:${object.id}`, id: object.id, kind: 'panel', label, subtitle: 'Panel', object },
    ...joinedOf([label, 'Panel', object.type]),
  };
}

const PHRASE_SHOWN = 72;

function elementEntry(element: CanvasElement, card: number, textOf: (html: string) => string): ElementEntry {
  const entry = (label: string, subtitle: string, searched: string[]): ElementEntry => ({
    result: { key: `element:${element.id}`, id: element.id, kind: 'element', label, subtitle, element },
    ...joinedOf(searched),
    card,
  });
  switch (element.type) {
    case 'rectangle': {
      const label = `Card ${card}`;
      const subtitle = element.parentObjectId !== undefined ? 'Card · Panel' : 'Card · Canvas';
      // Cards are most of a large workspace, and their texts lower-case the same in every
      // language: written in lower case here instead of through the locale's rules.
      return { result: { key: `element:${element.id}`, id: element.id, kind: 'element', label, subtitle, element }, joined: `card ${card}${SEPARATOR}${subtitle === 'Card · Panel' ? 'card · panel' : 'card · canvas'}`, card };
    }
    case 'text': {
      const plain = textOf(element.html);
      const label = plainLabel(plain);
      const subtitle = `Text · ${elementPlace(element)}`;
      return entry(label, subtitle, [label, plain, subtitle]);
    }
    case 'media': {
      const label = element.name.trim() || 'Untitled media';
      const subtitle = `${element.kind} · ${elementPlace(element)}`;
      return entry(label, subtitle, [label, subtitle, element.mimeType, element.mediaId]);
    }
    default: {
      const phrase = element.startAttachment?.textRange?.quote ?? null;
      if (phrase === null) {
        const subtitle = element.parentObjectId !== undefined ? 'Arrow · Panel' : 'Arrow · Canvas';
        return entry('Arrow', subtitle, ['Arrow', subtitle]);
      }
      const subtitle = `Arrow · “${phrase.length > PHRASE_SHOWN ? `${phrase.slice(0, PHRASE_SHOWN)}…` : phrase}”`;
      return entry('Arrow', subtitle, ['Arrow', subtitle, phrase]);
    }
  }
}

/**
 * The canvas search over a workspace of any size. Each panel's and element's searched texts
 * are read and lower-cased once per revision (documents and records are replaced, never
 * changed in place, so an unchanged element is the same object from one save to the next);
 * a save brings in only the candidates it replaced, and a keystroke only compares the query
 * with texts that are ready.
 */
export class CanvasSearchIndex {
  readonly #textOf: (html: string) => string;
  readonly #panels = new WeakMap<KnowledgeObject, Entry>();
  readonly #elements = new WeakMap<CanvasElement, ElementEntry>();
  #objects: readonly KnowledgeObject[] = [];
  #document: CanvasDocument | null = null;
  #entries: Entry[] = [];
  #groups: string[] = [];

  constructor(textOf: (html: string) => string = blockTexts.textOf) {
    this.#textOf = textOf;
  }

  /** Brings the index up to this workspace's panels and document; only what was replaced is read. */
  update(objects: readonly KnowledgeObject[], document: CanvasDocument): void {
    if (objects === this.#objects && document === this.#document) return;
    if (!this.#replaceChanged(objects, document)) this.#build(objects, document);
    this.#objects = objects;
    this.#document = document;
  }

  /**
   * The same as update, reading the candidates' texts first in a job that pauses every few
   * hundred of them (see runInSlices), so that a big workspace's index is made while the
   * page still answers input.
   */
  *prepare(objects: readonly KnowledgeObject[], document: CanvasDocument): SlicedJob<void> {
    if (objects === this.#objects && document === this.#document) return;
    let cards = 0;
    let sinceStep = 0;
    for (const element of document.elements) {
      if (element.type === 'rectangle') cards += 1;
      this.#element(element, cards);
      if (++sinceStep === 200) {
        sinceStep = 0;
        yield;
      }
    }
    this.update(objects, document);
  }

  #panel(object: KnowledgeObject): Entry {
    let entry = this.#panels.get(object);
    if (entry === undefined) {
      entry = panelEntry(object);
      this.#panels.set(object, entry);
    }
    return entry;
  }

  #element(element: CanvasElement, card: number): ElementEntry {
    let entry = this.#elements.get(element);
    if (entry === undefined || (element.type === 'rectangle' && entry.card !== card)) {
      entry = elementEntry(element, card, this.#textOf);
      this.#elements.set(element, entry);
    }
    return entry;
  }

  #build(objects: readonly KnowledgeObject[], document: CanvasDocument): void {
    const entries: Entry[] = objects.map((object) => this.#panel(object));
    let cards = 0;
    for (const element of document.elements) {
      if (element.type === 'rectangle') cards += 1;
      entries.push(this.#element(element, cards));
    }
    this.#entries = entries;
    this.#groups = [];
    for (let at = 0; at < entries.length; at += GROUP) this.#join(at / GROUP);
  }

  #join(group: number): void {
    this.#groups[group] = this.#entries
      .slice(group * GROUP, (group + 1) * GROUP)
      .map((entry) => entry.joined)
      .join(SEPARATOR);
  }

  /**
   * A save that replaced candidates in place (typing, moving, restyling) changes only their
   * entries and groups; false when candidates came, went or changed places among the cards.
   */
  #replaceChanged(objects: readonly KnowledgeObject[], document: CanvasDocument): boolean {
    const before = this.#document;
    if (before === null || objects.length !== this.#objects.length || document.elements.length !== before.elements.length) return false;
    const changed = new Set<number>();
    for (let i = 0; i < objects.length; i += 1) {
      if (objects[i] === this.#objects[i]) continue;
      this.#entries[i] = this.#panel(objects[i]);
      changed.add(Math.floor(i / GROUP));
    }
    const elements = document.elements;
    const old = before.elements;
    for (let i = 0; i < elements.length; i += 1) {
      if (elements[i] === old[i]) continue;
      const at = objects.length + i;
      const was = this.#entries[at] as ElementEntry;
      if ((elements[i].type === 'rectangle') !== (old[i].type === 'rectangle')) return false;
      this.#entries[at] = this.#element(elements[i], was.card);
      changed.add(Math.floor(at / GROUP));
    }
    for (const group of changed) this.#join(group);
    return true;
  }

  /** Panels first (placed or not), then canvas elements in document order; at most 50. */
  search(field: string): SearchOutcome {
    const query = lower(field.trim());
    if (query === '') return { results: [], hint: EMPTY_QUERY_HINT };
    const results: SearchResult[] = [];
    // A query holding the separator itself can only be typed by a program; it is compared with
    // each searched text on its own.
    const whole = !query.includes(SEPARATOR);
    const matches = whole ? (entry: Entry) => entry.joined.includes(query) : (entry: Entry) => (entry.parts ?? entry.joined.split(SEPARATOR)).some((text) => text.includes(query));
    for (let group = 0; group < this.#groups.length; group += 1) {
      if (whole && !this.#groups[group].includes(query)) continue;
      const end = Math.min(this.#entries.length, (group + 1) * GROUP);
      for (let at = group * GROUP; at < end; at += 1) {
        if (!matches(this.#entries[at])) continue;
        results.push(this.#entries[at].result);
        if (results.length >= SEARCH_LIMIT) return { results, hint: null };
      }
    }
    return { results, hint: results.length === 0 ? NO_MATCH_HINT : null };
  }
}
