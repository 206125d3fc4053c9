// One promise per key (a node's connection, a room's route), pending ones included, so that
// callers at the same moment share one opening. A failed opening leaves the cache unless it was
// replaced meanwhile, so the next caller tries afresh; a later opening is never dropped for an
// earlier one's failure.

export class PromiseCache<T> {
  readonly #held = new Map<string, Promise<T>>();

  get size(): number {
    return this.#held.size;
  }

  /** The held promise for `key`, else `open()`'s, held until it fails. */
  get(key: string, open: () => Promise<T>): Promise<T> {
    const held = this.#held.get(key);
    if (held) return held;
    const pending = open();
    this.#held.set(key, pending);
    pending.catch(() => {
      if (this.#held.get(key) === pending) this.#held.delete(key);
    });
    return pending;
  }

  /** As `get`, but a held value `usable` refuses (a closed connection) is opened anew. */
  async getUsable(key: string, open: () => Promise<T>, usable: (value: T) => boolean): Promise<T> {
    const held = this.#held.get(key);
    if (held) {
      try {
        const value = await held;
        if (usable(value)) return value;
      } catch {
        // A failed opening already took itself out of the cache.
      }
      if (this.#held.get(key) === held) this.#held.delete(key);
    }
    // Awaited here, a fresh opening settles in the same turn as a held one does, so callers
    // sharing a node keep the order in which they asked.
    return await this.get(key, open);
  }

  drop(key: string): void {
    this.#held.delete(key);
  }

  clear(): void {
    this.#held.clear();
  }
}
