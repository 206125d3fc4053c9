// The Contents rows as they were before single rows were updated in place: kept here so the
// bench compares both in the same run.
import { blockTexts, plainLabel } from '../../frontend/fennick/document/plainLabel.ts';
import type { CanvasDocument, CanvasElement } from '../../frontend/fennick/document/types.ts';
import type { KnowledgeObject } from '../../frontend/fennick/gateway/types.ts';
import { contentsNodes, contentsTree, elementKey, panelKey, type ContentsNode } from '../../frontend/fennick/contents/contentsTree.ts';

// Length-prefixed so that no title or label, whatever it holds, can make two shapes read alike.
const part = (value: string | undefined): string => (value === undefined ? '-' : `${value.length}:${value}`);

function elementShape(element: CanvasElement, textOf: (html: string) => string): string {
  const holder = (element as { parentElementId?: unknown }).parentElementId;
  let shape = `${element.type}${part(element.id)}${part(element.parentObjectId)}${part(typeof holder === 'string' ? holder : undefined)}`;
  switch (element.type) {
    case 'text':
      shape += part(plainLabel(textOf(element.html)));
      break;
    case 'media':
      shape += part(element.name) + part(element.kind);
      break;
    case 'arrow':
      shape += part(element.startAttachment?.elementId) + part(element.startAttachment?.objectId);
      break;
  }
  return shape;
}

/**
 * Everything the Contents rows show or are arranged by, a line per panel and element: panels
 * with their titles and whether they are placed, and elements by id, kind, holder, order and
 * label. A save that only moves, resizes or restyles something gives the same lines.
 */
export class ContentsShape {
  readonly #textOf: (html: string) => string;
  // Documents are replaced, never changed in place, so an element object's line never changes;
  // a save then reads again only the elements it replaced.
  #lines = new WeakMap<CanvasElement, string>();

  constructor(textOf: (html: string) => string = blockTexts.textOf) {
    this.#textOf = textOf;
  }

  of(objects: readonly KnowledgeObject[], document: CanvasDocument): string[] {
    const placed = new Set(document.placements.map((p) => p.objectId));
    const lines: string[] = [];
    for (const object of objects) lines.push(`panel${part(object.id)}${part(object.title)}${placed.has(object.id) ? '+' : '-'}`);
    for (const element of document.elements) {
      let line = this.#lines.get(element);
      if (line === undefined) {
        line = elementShape(element, this.#textOf);
        this.#lines.set(element, line);
      }
      lines.push(line);
    }
    return lines;
  }
}

const sameLines = (a: readonly string[] | null, b: readonly string[]): boolean => a !== null && a.length === b.length && a.every((line, i) => line === b[i]);

/**
 * The Contents tree of the open workspace, built again only when its shape changes: the
 * document is saved every few hundred milliseconds while someone types, and rebuilding
 * thousands of rows each time makes the page redraw every one of them.
 */
export class ContentsRows {
  readonly #textOf: (html: string) => string;
  readonly #shapes: ContentsShape;
  #shape: string[] | null = null;
  #roots: ContentsNode[] = [];
  #byKey = new Map<string, ContentsNode>();

  constructor(textOf: (html: string) => string = blockTexts.textOf) {
    this.#textOf = textOf;
    this.#shapes = new ContentsShape(textOf);
  }

  tree(objects: readonly KnowledgeObject[], document: CanvasDocument): ContentsNode[] {
    const shape = this.#shapes.of(objects, document);
    if (sameLines(this.#shape, shape)) {
      this.#refresh(objects, document);
      return this.#roots;
    }
    this.#shape = shape;
    this.#roots = contentsTree(contentsNodes({ objects, document, textOf: this.#textOf }));
    this.#byKey = new Map();
    const index = (nodes: ContentsNode[]) => {
      for (const node of nodes) {
        this.#byKey.set(node.key, node);
        index(node.children);
      }
    };
    index(this.#roots);
    return this.#roots;
  }

  // Kept rows point at the latest panel and element, so a menu or a focus acts on what is there now.
  #refresh(objects: readonly KnowledgeObject[], document: CanvasDocument): void {
    // Backwards, so that of two sharing a key the first, which owns the row, is the one kept.
    for (let i = objects.length - 1; i >= 0; i -= 1) {
      const node = this.#byKey.get(panelKey(objects[i].id));
      if (node) node.object = objects[i];
    }
    for (let i = document.elements.length - 1; i >= 0; i -= 1) {
      const element = document.elements[i];
      const node = this.#byKey.get(elementKey(element));
      if (node) node.element = element;
    }
  }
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
