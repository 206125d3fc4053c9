import { blockTexts, plainLabel } from '../document/plainLabel.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import { finish, type SlicedJob } from '../../lib/slicedWork.ts';
import { contentsNodeSteps, contentsTreeSteps, elementKey, panelKey, type ContentsNode } from './contentsTree.ts';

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
 * that one row. Only a save that adds, removes, reorders or moves something into another
 * holder, renames or places a panel, builds the tree again.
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
    return this.#document === null || this.#changedLabels(objects, document) === null;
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
    if (labels === null) this.#take(finish(this.#buildSteps(objects, document)));
    else {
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
  #changedLabels(objects: readonly KnowledgeObject[], document: CanvasDocument): [ContentsNode, string][] | null {
    const before = this.#document!;
    if (objects !== this.#objects) {
      const old = this.#objects!;
      if (objects.length !== old.length) return null;
      for (let i = 0; i < objects.length; i += 1) {
        if (objects[i] !== old[i] && (objects[i].id !== old[i].id || objects[i].title !== old[i].title)) return null;
      }
    }
    if (document.placements !== before.placements && !samePlaced(before, document)) return null;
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

  #take(built: Built): void {
    this.#roots = built.roots;
    this.#panelRows = built.panelRows;
    this.#elementRows = built.elementRows;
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
    return { roots, panelRows, elementRows };
  }
}

interface Built {
  roots: ContentsNode[];
  panelRows: (ContentsNode | null)[];
  elementRows: (ContentsNode | null)[];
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
