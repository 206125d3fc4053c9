// The page's media cache: blobs by workspace and media id, least recently used out first.

export const MEDIA_CACHE_BYTES = 268_435_456;

export class MediaCache {
  readonly #limit: number;
  // A Map keeps insertion order: the first entry is the least recently used.
  readonly #entries = new Map<string, Blob>();
  #total = 0;

  constructor(limit = MEDIA_CACHE_BYTES) {
    this.#limit = limit;
  }

  get total(): number {
    return this.#total;
  }

  get(key: string): Blob | null {
    const blob = this.#entries.get(key);
    if (blob === undefined) return null;
    this.#entries.delete(key);
    this.#entries.set(key, blob);
    return blob;
  }

  put(key: string, blob: Blob): void {
    this.drop(key);
    if (blob.size > this.#limit) return;
    this.#entries.set(key, blob);
    this.#total += blob.size;
    for (const [oldest, old] of this.#entries) {
      if (this.#total <= this.#limit) break;
      this.#entries.delete(oldest);
      this.#total -= old.size;
    }
  }

  drop(key: string): void {
    const blob = this.#entries.get(key);
    if (blob === undefined) return;
    this.#entries.delete(key);
    this.#total -= blob.size;
  }

  dropWorkspace(workspaceId: string): void {
    const prefix = `${workspaceId}:`;
    for (const key of [...this.#entries.keys()]) if (key.startsWith(prefix)) this.drop(key);
  }

  keys(): string[] {
    return [...this.#entries.keys()];
  }
}
