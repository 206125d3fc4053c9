import type { CardPage } from './types.ts';

export const PAGE_SIZE = 50;
export const CACHE_SIZE = 8;
export const CACHE_LIFETIME_MS = 60_000;

export function pageKey(q: string, theme: string, offset: number): string {
  return `${q}\u0000${theme}\u0000${offset}`;
}

/** Dictionary pages for a minute; the most recently used entry is last. */
export class PageCache {
  #entries = new Map<string, { cachedAt: number; page: CardPage }>();

  /** The fresh page under the key, moved to the most recent place; a stale one is dropped. */
  take(key: string, now: number): CardPage | null {
    const entry = this.#entries.get(key);
    if (!entry) return null;
    this.#entries.delete(key);
    if (now - entry.cachedAt >= CACHE_LIFETIME_MS) return null;
    this.#entries.set(key, entry);
    return entry.page;
  }

  store(key: string, page: CardPage, now: number): void {
    this.#entries.delete(key);
    this.#entries.set(key, { cachedAt: now, page });
    while (this.#entries.size > CACHE_SIZE) {
      const oldest = this.#entries.keys().next().value as string;
      this.#entries.delete(oldest);
    }
  }

  clear(): void {
    this.#entries.clear();
  }

  keys(): string[] {
    return [...this.#entries.keys()];
  }
}
