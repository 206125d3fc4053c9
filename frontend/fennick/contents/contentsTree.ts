import { finish, type SlicedJob } from '../../lib/slicedWork.ts';
import { blockTexts, plainLabel } from '../document/plainLabel.ts';
import { elementPlace } from '../document/spaces.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';

export type ContentsKind = 'panel' | 'card' | 'text' | 'media' | 'arrow';

export interface ContentsNode {
  key: string;
  id: string;
  kind: ContentsKind;
  label: string;
  subtitle: string;
  /** The name a screen reader hears for the row. */
  accessibleName: string;
  object?: KnowledgeObject;
  element?: CanvasElement;
  placed: boolean;
  /** Only from the predicates given to the build; the panel asks per row instead, so that rows outlive a selection. */
  selected: boolean;
  parentKey: string | null;
  children: ContentsNode[];
  depth: number;
}

const KIND: Record<CanvasElement['type'], Exclude<ContentsKind, 'panel'>> = {
  rectangle: 'card',
  text: 'text',
  media: 'media',
  arrow: 'arrow',
};

export const elementKey = (element: CanvasElement) => `${KIND[element.type]}:${element.id}`;
export const panelKey = (objectId: string) => `panel:${objectId}`;

export interface ContentsInput {
  objects: readonly KnowledgeObject[];
  document: CanvasDocument;
  isPanelSelected?: (objectId: string) => boolean;
  isElementSelected?: (element: CanvasElement) => boolean;
  /** Text content of a text block's HTML; by default the page's parser, once per revision. */
  textOf?: (html: string) => string;
}

/** The key of the row that holds an element's row, by the elements' ids and the workspace's panels. */
export function parentKeyOf(element: CanvasElement, byId: (id: string) => CanvasElement | undefined, objectIds: ReadonlySet<string>): string | null {
  const asHolder = (id: string | undefined): string | null => {
    if (id === undefined) return null;
    const holder = byId(id);
    return holder && holder.type !== 'arrow' && holder !== element && holder.id !== element.id ? elementKey(holder) : null;
  };
  const asPanel = (id: string | undefined) => (id !== undefined && objectIds.has(id) ? panelKey(id) : null);
  if (element.type === 'arrow') {
    const start = element.startAttachment;
    return asHolder(start?.elementId) ?? asPanel(start?.objectId) ?? asPanel(element.parentObjectId);
  }
  // Read from any element: a document written elsewhere may give even a card a holder.
  const holder = (element as { parentElementId?: unknown }).parentElementId;
  return asHolder(typeof holder === 'string' ? holder : undefined) ?? asPanel(element.parentObjectId);
}

function arrowSubtitle(element: CanvasElement, parentKey: string | null): string {
  if (parentKey?.startsWith('card:')) return 'Arrow · Card';
  if (parentKey?.startsWith('text:')) return 'Arrow · Text';
  if (parentKey?.startsWith('media:')) return 'Arrow · Media';
  if (parentKey?.startsWith('panel:') || element.parentObjectId !== undefined) return 'Arrow · Panel';
  return 'Arrow · Canvas';
}

/** What a card's row is called: cards are counted from 1 in document order. */
export const cardLabel = (n: number) => `Card ${n}`;

/** An element's row, unlinked; `card` is its number when it is a card. */
export function elementNode(element: CanvasElement, card: number, parentKey: string | null, textOf: (html: string) => string): ContentsNode {
  let label: string;
  let subtitle: string;
  let accessibleName: string;
  switch (element.type) {
    case 'rectangle':
      label = cardLabel(card);
      subtitle = element.parentObjectId !== undefined ? 'Card · Panel' : 'Card · Canvas';
      accessibleName = `Focus ${label} on canvas`;
      break;
    case 'text':
      label = plainLabel(textOf(element.html));
      subtitle = `Text · ${elementPlace(element)}`;
      accessibleName = `Focus text: ${label}`;
      break;
    case 'media':
      label = element.name;
      subtitle = `${element.kind} · ${elementPlace(element)}`;
      accessibleName = `Focus ${label} on canvas`;
      break;
    default:
      label = 'Arrow';
      subtitle = arrowSubtitle(element, parentKey);
      accessibleName = `Focus ${label} on canvas`;
  }
  return { key: elementKey(element), id: element.id, kind: KIND[element.type], label, subtitle, accessibleName, element, placed: false, selected: false, parentKey, children: [], depth: 0 };
}

/** Rows between two pauses of a build run in slices. */
const STEP = 200;

/** The rows of the Contents list in order, before they are made into a tree. */
export function contentsNodes(input: ContentsInput): ContentsNode[] {
  return finish(contentsNodeSteps(input));
}

/** The same, pausing every few hundred rows. */
export function* contentsNodeSteps(input: ContentsInput): SlicedJob<ContentsNode[]> {
  const { objects, document } = input;
  const textOf = input.textOf ?? blockTexts.textOf;
  const placed = new Set(document.placements.map((p) => p.objectId));
  const objectIds = new Set(objects.map((o) => o.id));
  const byId = new Map<string, CanvasElement>();
  for (const element of document.elements) if (!byId.has(element.id)) byId.set(element.id, element);

  const nodes: ContentsNode[] = objects.map((object) => {
    const isPlaced = placed.has(object.id);
    return {
      key: panelKey(object.id),
      id: object.id,
      kind: 'panel',
      label: object.title,
      subtitle: 'Panel',
      accessibleName: `${isPlaced ? 'Focus' : 'Place'} ${object.title} on canvas`,
      object,
      placed: isPlaced,
      selected: input.isPanelSelected?.(object.id) ?? false,
      parentKey: null,
      children: [],
      depth: 0,
    };
  });

  let cards = 0;
  let sinceStep = 0;
  const lookup = (id: string) => byId.get(id);
  for (const element of document.elements) {
    if (++sinceStep === STEP) {
      sinceStep = 0;
      yield;
    }
    if (element.type === 'rectangle') cards += 1;
    const node = elementNode(element, cards, parentKeyOf(element, lookup, objectIds), textOf);
    node.selected = input.isElementSelected?.(element) ?? false;
    nodes.push(node);
  }
  return nodes;
}

/** Whether walking up the parent keys from `start` meets a key twice, `own` counted as met. */
export function parentsLoop(start: string, own: string, byKey: ReadonlyMap<string, ContentsNode>): boolean {
  const seen = new Set<string>([own]);
  for (let key: string | null = start; key !== null; key = byKey.get(key)?.parentKey ?? null) {
    if (seen.has(key)) return true;
    seen.add(key);
    if (!byKey.has(key)) return false;
  }
  return false;
}

/** Makes the rows a tree that can never loop: a row whose chain of parents loops is a root. */
export function contentsTree(nodes: readonly ContentsNode[]): ContentsNode[] {
  return finish(contentsTreeSteps(nodes));
}

/** The same, pausing every few hundred rows. */
export function* contentsTreeSteps(nodes: readonly ContentsNode[]): SlicedJob<ContentsNode[]> {
  const byKey = new Map<string, ContentsNode>();
  const kept: ContentsNode[] = [];
  let sinceStep = 0;
  for (const node of nodes) {
    if (++sinceStep === STEP) {
      sinceStep = 0;
      yield;
    }
    if (byKey.has(node.key)) continue;
    const copy = { ...node, children: [] as ContentsNode[], depth: 0 };
    byKey.set(node.key, copy);
    kept.push(copy);
  }
  const loops = (start: string, own: string) => parentsLoop(start, own, byKey);
  const roots: ContentsNode[] = [];
  for (const node of kept) {
    if (++sinceStep === STEP) {
      sinceStep = 0;
      yield;
    }
    const parent = node.parentKey === null ? undefined : byKey.get(node.parentKey);
    if (!parent || node.parentKey === node.key || loops(node.parentKey!, node.key)) roots.push(node);
    else parent.children.push(node);
  }
  const setDepth = (list: ContentsNode[], depth: number) => {
    for (const node of list) {
      node.depth = depth;
      setDepth(node.children, depth + 1);
    }
  };
  setDepth(roots, 0);
  return roots;
}
