// The page's one node list, written by the node area and the feed alike. A record's
// `lastSeenAt` is its version: the newer record wins, and a removed node stays hidden until
// a record newer than the one it was removed at turns up.
import type { NodeRecord } from './records.ts';

/** Hides an id that was removed before any record of it was known, until `reset`. */
export const HIDDEN_FOR_GOOD = Number.MAX_SAFE_INTEGER;

export type RegistryListener = (nodes: readonly NodeRecord[]) => void;

/** One record per id, the newest by `lastSeenAt` (the first on a tie), at the id's first position. */
export function latest_by_id(list: readonly NodeRecord[]): NodeRecord[] {
  const position = new Map<string, number>();
  const result: NodeRecord[] = [];
  for (const node of list) {
    const at = position.get(node.id);
    if (at === undefined) {
      position.set(node.id, result.length);
      result.push(node);
    } else if (node.lastSeenAt > result[at]!.lastSeenAt) {
      result[at] = node;
    }
  }
  return result;
}

export class NodeRegistry {
  #nodes: readonly NodeRecord[] = [];
  readonly #removed = new Map<string, number>();
  readonly #listeners = new Set<RegistryListener>();

  get nodes(): readonly NodeRecord[] {
    return this.#nodes;
  }

  replace(list: readonly NodeRecord[]): void {
    const kept: NodeRecord[] = [];
    for (const node of latest_by_id(list)) {
      const removedAt = this.#removed.get(node.id);
      if (removedAt !== undefined) {
        if (node.lastSeenAt <= removedAt) continue;
        this.#removed.delete(node.id);
      }
      kept.push(node);
    }
    this.#nodes = kept;
    this.#notify();
  }

  remove(nodeId: string): void {
    const node = this.#nodes.find((entry) => entry.id === nodeId);
    this.#removed.set(nodeId, node ? node.lastSeenAt : HIDDEN_FOR_GOOD);
    if (!node) return;
    this.#nodes = this.#nodes.filter((entry) => entry.id !== nodeId);
    this.#notify();
  }

  update(nodeId: string, fn: (node: NodeRecord) => NodeRecord): void {
    const index = this.#nodes.findIndex((entry) => entry.id === nodeId);
    if (index < 0) return;
    const current = this.#nodes[index]!;
    const next = fn(current);
    if (next === current) return;
    const list = this.#nodes.slice();
    list[index] = next;
    this.#nodes = list;
    this.#notify();
  }

  reset(): void {
    if (this.#nodes.length === 0 && this.#removed.size === 0) return;
    this.#nodes = [];
    this.#removed.clear();
    this.#notify();
  }

  subscribe(fn: RegistryListener): () => void {
    this.#listeners.add(fn);
    fn(this.#nodes);
    return () => {
      this.#listeners.delete(fn);
    };
  }

  #notify(): void {
    for (const listener of [...this.#listeners]) listener(this.#nodes);
  }
}
