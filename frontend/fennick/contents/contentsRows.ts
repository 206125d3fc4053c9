import { blockTexts, plainLabel } from '../document/plainLabel.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import { finish, type SlicedJob } from '../../lib/slicedWork.ts';
import { cardLabel, contentsNodeSteps, contentsTreeSteps, elementKey, elementNode, panelKey, parentKeyOf, parentsLoop, type ContentsNode } from './contentsTree.ts';

/** Elements a save may add, remove or replace and still have the rows patched, not built again. */
export const PATCHED_UP_TO = 64;

// Length-prefixed so that no title or label, whatever it holds, can make two lines read alike.
const part = (value: string | undefined): string => (value === undefined ? '-' : `${value.length}:${value}`);

/**
 * What an element's row shows or is arranged by, in two parts: where the row sits and what it
 * says apart from a text block's label, and that label. Only a label can change without the
 * tree changing.
 */
interface ElementLine {
  place: string;
  label: string | null;
}

function elementLine(element: CanvasElement, textOf: (html: string) => string): ElementLine {
  const holder = (element as { parentElementId?: unknown }).parentElementId;
  let place = `${element.type}${part(element.id)}${part(element.parentObjectId)}${part(typeof holder === 'string' ? holder : undefined)}`;
  switch (element.type) {
    case 'text':
      return { place, label: plainLabel(textOf(element.html)) };
    case 'media':
      place += part(element.name) + part(element.kind);
      break;
    case 'arrow':
      place += part(element.startAttachment?.elementId) + part(element.startAttachment?.objectId);
      break;
  }
  return { place, label: null };
}

/**
 * The Contents tree of the open workspace, kept across saves. The document is saved every few
 * hundred milliseconds while someone types: a save that only moves, resizes or restyles
 * something leaves the rows as they are, and one that changes a text block's label changes
 * that one row. A save that adds, removes, reorders or moves a few elements into another
 * holder moves just their rows; one that renames or places a panel, or that touches rows in
 * a way only a whole build settles (a row whose holder comes or goes, a shared id, a loop of
 * holders), builds the tree again.
 */
export class ContentsRows {
  readonly #textOf: (html: string) => string;
  // Documents and records are replaced, never changed in place: an element that is the same
  // object as at the last save has the same line, and only replaced ones are read.
  readonly #lines = new WeakMap<CanvasElement, ElementLine>();
  #objects: readonly KnowledgeObject[] | null = null;
  #document: CanvasDocument | null = null;
  #roots: ContentsNode[] = [];
  // The row each panel and element owns, by its place in the lists; null for one whose key an
  // earlier one already holds.
  #panelRows: (ContentsNode | null)[] = [];
  #elementRows: (ContentsNode | null)[] = [];
  // What a patch needs of the last tree: rows by key and by element id, each row's parent in
  // the tree, how often each id is named as a holder or an arrow's start, and whether the
  // tree has what only a whole build settles.
  #byKey = new Map<string, ContentsNode>();
  #byId = new Map<string, ContentsNode>();
  #parentOf = new Map<string, ContentsNode | null>();
  #named = new Map<string, number>();
  #settled = false;
  #revision = 0;

  constructor(textOf: (html: string) => string = blockTexts.textOf) {
    this.#textOf = textOf;
  }

  /** Goes up whenever a kept row's label changed in place, so a view knows to read the rows again. */
  get revision(): number {
    return this.#revision;
  }

  /** Whether `tree` would build the whole tree again for these, not keep or update the rows. */
  wholeBuild(objects: readonly KnowledgeObject[], document: CanvasDocument): boolean {
    if (objects === this.#objects && document === this.#document) return false;
    return this.#document === null || (this.#changedLabels(objects, document) === null && this.#plan(objects, document) === null);
  }

  /**
   * The whole build as a job that pauses now and then (see runInSlices); once it has run, `tree`
   * answers for these from it. A build that a later one overtook changes nothing.
   */
  *prepare(objects: readonly KnowledgeObject[], document: CanvasDocument): SlicedJob<void> {
    const before = this.#document;
    const built = yield* this.#buildSteps(objects, document);
    if (this.#document !== before) return;
    this.#take(built);
    this.#objects = objects;
    this.#document = document;
  }

  tree(objects: readonly KnowledgeObject[], document: CanvasDocument): ContentsNode[] {
    if (objects === this.#objects && document === this.#document) return this.#roots;
    const labels = this.#document === null ? null : this.#changedLabels(objects, document);
    if (labels === null) {
      const plan = this.#document === null ? null : this.#plan(objects, document);
      if (plan === null || !this.#patch(plan, objects, document)) this.#take(finish(this.#buildSteps(objects, document)));
    } else {
      this.#keepLatest(objects, document);
      for (const [node, label] of labels) {
        node.label = label;
        node.accessibleName = `Focus text: ${label}`;
      }
      if (labels.length > 0) this.#revision += 1;
    }
    this.#objects = objects;
    this.#document = document;
    return this.#roots;
  }

  #line(element: CanvasElement): ElementLine {
    let line = this.#lines.get(element);
    if (line === undefined) {
      line = elementLine(element, this.#textOf);
      this.#lines.set(element, line);
    }
    return line;
  }

  /** The rows whose label this save changes, or null when the tree itself changes. */
  /** Whether the panels' rows stay as they are: the same panels, titles and placed ones. */
  #samePanels(objects: readonly KnowledgeObject[], document: CanvasDocument): boolean {
    const before = this.#document!;
    if (objects !== this.#objects) {
      const old = this.#objects!;
      if (objects.length !== old.length) return false;
      for (let i = 0; i < objects.length; i += 1) {
        if (objects[i] !== old[i] && (objects[i].id !== old[i].id || objects[i].title !== old[i].title)) return false;
      }
    }
    return document.placements === before.placements || samePlaced(before, document);
  }

  #changedLabels(objects: readonly KnowledgeObject[], document: CanvasDocument): [ContentsNode, string][] | null {
    const before = this.#document!;
    if (!this.#samePanels(objects, document)) return null;
    const elements = document.elements;
    const old = before.elements;
    if (elements === old) return [];
    if (elements.length !== old.length) return null;
    const labels: [ContentsNode, string][] = [];
    for (let i = 0; i < elements.length; i += 1) {
      if (elements[i] === old[i]) continue;
      const was = this.#line(old[i]);
      const now = this.#line(elements[i]);
      if (now.place !== was.place) return null;
      const row = this.#elementRows[i];
      if (now.label !== was.label && row && now.label !== null) labels.push([row, now.label]);
    }
    return labels;
  }

  // Kept rows point at the latest panel and element, so a menu or a focus acts on what is there now.
  #keepLatest(objects: readonly KnowledgeObject[], document: CanvasDocument): void {
    for (let i = 0; i < objects.length; i += 1) {
      const row = this.#panelRows[i];
      if (row) row.object = objects[i];
    }
    const old = this.#document!.elements;
    document.elements.forEach((element, i) => {
      const row = this.#elementRows[i];
      if (row && element !== old[i]) row.element = element;
    });
  }

  /**
   * The run of elements a save replaced, when the rows can be patched for it: the panels stay,
   * the run is short, no row of it shares a key or an id with another, and no row outside it
   * is held by an element that comes or goes (its place would change with no element of its
   * own replaced).
   */
  #plan(objects: readonly KnowledgeObject[], document: CanvasDocument): Plan | null {
    if (!this.#settled || !this.#samePanels(objects, document)) return null;
    const old = this.#document!.elements;
    const now = document.elements;
    const shorter = Math.min(old.length, now.length);
    let start = 0;
    while (start < shorter && old[start] === now[start]) start += 1;
    let tail = 0;
    while (tail < shorter - start && old[old.length - 1 - tail] === now[now.length - 1 - tail]) tail += 1;
    const gone = old.slice(start, old.length - tail);
    const come = now.slice(start, now.length - tail);
    if (gone.length > PATCHED_UP_TO || come.length > PATCHED_UP_TO) return null;
    const goneTypes = new Map(gone.map((e) => [e.id, e.type]));
    const comeTypes = new Map<string, CanvasElement['type']>();
    for (const e of come) {
      if (comeTypes.has(e.id)) return null;
      comeTypes.set(e.id, e.type);
      if (!goneTypes.has(e.id) && this.#byId.has(e.id)) return null;
    }
    // Names of ids from the run itself; the rest of the names come from rows outside it.
    const namedInRun = new Map<string, number>();
    for (const e of gone) for (const id of namesOf(e)) namedInRun.set(id, (namedInRun.get(id) ?? 0) + 1);
    for (const id of new Set([...goneTypes.keys(), ...comeTypes.keys()])) {
      // An id that stays with its type holds the same rows as before.
      if (goneTypes.get(id) === comeTypes.get(id)) continue;
      if ((this.#named.get(id) ?? 0) > (namedInRun.get(id) ?? 0)) return null;
    }
    return { gone, come };
  }

  /** Moves the rows of a plan's elements; false when they would make a loop of holders. */
  #patch({ gone, come }: Plan, objects: readonly KnowledgeObject[], document: CanvasDocument): boolean {
    this.#roots = [...this.#roots];
    const comeKeys = new Set(come.map(elementKey));
    for (const element of gone) {
      const key = elementKey(element);
      const node = this.#byKey.get(key);
      if (!node) continue;
      const parent = this.#parentOf.get(key) ?? null;
      const siblings = parent ? parent.children : this.#roots;
      const at = siblings.indexOf(node);
      if (at >= 0) siblings.splice(at, 1);
      for (const id of namesOf(element)) this.#named.set(id, (this.#named.get(id) ?? 1) - 1);
      if (!comeKeys.has(key)) {
        this.#byKey.delete(key);
        this.#byId.delete(element.id);
        this.#parentOf.delete(key);
      }
    }
    // Every row of the run is known before any is placed: one may hold another.
    const rows: ContentsNode[] = [];
    for (const element of come) {
      const key = elementKey(element);
      const kept = this.#byKey.get(key);
      const row = kept ?? elementNode(element, 0, null, this.#textOf);
      row.element = element;
      this.#byKey.set(key, row);
      this.#byId.set(element.id, row);
      for (const id of namesOf(element)) this.#named.set(id, (this.#named.get(id) ?? 0) + 1);
      rows.push(row);
    }
    const objectIds = new Set(objects.map((o) => o.id));
    const lookup = (id: string) => this.#byId.get(id)?.element;
    for (const row of rows) {
      const element = row.element!;
      // A card's number is set below, once every card is where it now is.
      const fresh = elementNode(element, 0, parentKeyOf(element, lookup, objectIds), this.#textOf);
      row.label = fresh.label;
      row.accessibleName = fresh.accessibleName;
      row.subtitle = fresh.subtitle;
      row.parentKey = fresh.parentKey;
    }
    // Panels come before elements, each in their list's order; ids are not shared here.
    const panelAt = new Map(objects.map((o, i) => [o.id, i - objects.length]));
    const elementAt = new Map(document.elements.map((e, i) => [e.id, i]));
    const rank = (node: ContentsNode) => (node.kind === 'panel' ? panelAt.get(node.id) : elementAt.get(node.id)) ?? Infinity;
    for (const row of rows) {
      const parent = row.parentKey === null ? undefined : this.#byKey.get(row.parentKey);
      if (parent && (row.parentKey === row.key || parentsLoop(row.parentKey!, row.key, this.#byKey))) return false;
      const siblings = parent ? parent.children : this.#roots;
      // Siblings stay in document order.
      let low = 0;
      let high = siblings.length;
      const mine = rank(row);
      while (low < high) {
        const mid = (low + high) >> 1;
        if (rank(siblings[mid]) < mine) low = mid + 1;
        else high = mid;
      }
      siblings.splice(low, 0, row);
      this.#parentOf.set(row.key, parent ?? null);
    }
    for (const row of rows) {
      let depth = 0;
      for (let up = this.#parentOf.get(row.key) ?? null; up !== null; up = this.#parentOf.get(up.key) ?? null) depth += 1;
      setDepths(row, depth);
    }
    if ([...gone, ...come].some((e) => e.type === 'rectangle')) {
      let cards = 0;
      for (const element of document.elements) {
        if (element.type !== 'rectangle') continue;
        cards += 1;
        const row = this.#byId.get(element.id)!;
        const label = cardLabel(cards);
        if (row.label !== label) {
          row.label = label;
          row.accessibleName = `Focus ${label} on canvas`;
        }
      }
    }
    for (let i = 0; i < objects.length; i += 1) {
      const row = this.#panelRows[i];
      if (row) row.object = objects[i];
    }
    this.#elementRows = document.elements.map((e) => this.#byId.get(e.id) ?? null);
    this.#revision += 1;
    return true;
  }

  #take(built: Built): void {
    this.#roots = built.roots;
    this.#panelRows = built.panelRows;
    this.#elementRows = built.elementRows;
    this.#byKey = built.byKey;
    this.#byId = new Map();
    this.#parentOf = new Map();
    this.#named = new Map();
    // A shared key or id, or a row left a root by a loop of holders, is settled by whole builds only.
    let settled = built.elementRows.every((row) => row !== null) && built.panelRows.every((row) => row !== null);
    for (const row of built.elementRows) {
      if (!row) continue;
      if (this.#byId.has(row.id)) settled = false;
      this.#byId.set(row.id, row);
      for (const id of namesOf(row.element!)) this.#named.set(id, (this.#named.get(id) ?? 0) + 1);
    }
    const link = (nodes: ContentsNode[], parent: ContentsNode | null) => {
      for (const node of nodes) {
        this.#parentOf.set(node.key, parent);
        if (parent === null && node.parentKey !== null && built.byKey.has(node.parentKey)) settled = false;
        link(node.children, node);
      }
    };
    link(built.roots, null);
    this.#settled = settled;
  }

  *#buildSteps(objects: readonly KnowledgeObject[], document: CanvasDocument): SlicedJob<Built> {
    const roots = yield* contentsTreeSteps(yield* contentsNodeSteps({ objects, document, textOf: this.#textOf }));
    yield;
    const byKey = new Map<string, ContentsNode>();
    const index = (nodes: ContentsNode[]) => {
      for (const node of nodes) {
        byKey.set(node.key, node);
        index(node.children);
      }
    };
    index(roots);
    yield;
    // Of two sharing a key the first owns the row, as in the tree.
    const owners = new Set<string>();
    const owner = (key: string): ContentsNode | null => {
      if (owners.has(key)) return null;
      owners.add(key);
      return byKey.get(key) ?? null;
    };
    const panelRows = objects.map((object) => owner(panelKey(object.id)));
    yield;
    const elementRows = document.elements.map((element) => owner(elementKey(element)));
    return { roots, panelRows, elementRows, byKey };
  }
}

interface Built {
  roots: ContentsNode[];
  panelRows: (ContentsNode | null)[];
  elementRows: (ContentsNode | null)[];
  byKey: Map<string, ContentsNode>;
}

interface Plan {
  gone: CanvasElement[];
  come: CanvasElement[];
}

/** The ids an element names as its holder or as its start: its row may sit under theirs. */
function namesOf(element: CanvasElement): string[] {
  const names: string[] = [];
  const holder = (element as { parentElementId?: unknown }).parentElementId;
  if (typeof holder === 'string') names.push(holder);
  if (element.type === 'arrow' && element.startAttachment?.elementId !== undefined) names.push(element.startAttachment.elementId);
  return names;
}

function setDepths(node: ContentsNode, depth: number): void {
  node.depth = depth;
  for (const child of node.children) setDepths(child, depth + 1);
}

function samePlaced(a: CanvasDocument, b: CanvasDocument): boolean {
  const before = new Set(a.placements.map((p) => p.objectId));
  const after = new Set(b.placements.map((p) => p.objectId));
  return before.size === after.size && [...after].every((id) => before.has(id));
}

/** Whether a row is marked selected; asked per row, so a selection change leaves the rows alone. */
export function isRowSelected(
  node: ContentsNode,
  isPanelSelected?: (objectId: string) => boolean,
  isElementSelected?: (element: CanvasElement) => boolean,
): boolean {
  if (node.kind === 'panel') return isPanelSelected?.(node.id) ?? false;
  return node.element ? (isElementSelected?.(node.element) ?? false) : false;
}
