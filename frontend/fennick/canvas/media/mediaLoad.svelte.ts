// One view's media: deferred until near, then loading, then ready or unavailable. A newer
// load replaces an older one, whose answer is ignored; every address made is given back.

export type MediaLoadPhase = 'deferred' | 'loading' | 'ready' | 'error';

export interface LoadKey {
  workspaceId: string;
  mediaId: string;
  mimeType: string;
}

export class MediaLoad {
  phase = $state<MediaLoadPhase>('deferred');
  url = $state<string | null>(null);
  blob: Blob | null = null;
  #token = 0;
  #key = '';
  readonly #urls: { create(blob: Blob): string; revoke(url: string): void };

  constructor(urls = { create: (blob: Blob) => URL.createObjectURL(blob), revoke: (url: string) => URL.revokeObjectURL(url) }) {
    this.#urls = urls;
  }

  /**
   * Loads when the key differs from the current one; the same key loads once. The read
   * gives the bytes, or an address a player reads itself (kept as it is, never revoked).
   */
  async start(key: LoadKey, read: () => Promise<Blob | string | null>): Promise<void> {
    const id = `${key.workspaceId}\n${key.mediaId}\n${key.mimeType}`;
    if (id === this.#key && this.phase !== 'deferred') return;
    this.#key = id;
    const token = ++this.#token;
    this.#release();
    this.phase = 'loading';
    let outcome: Blob | string | null = null;
    try {
      outcome = await read();
    } catch {
      outcome = null;
    }
    if (token !== this.#token) return;
    if (!outcome) {
      this.phase = 'error';
      return;
    }
    if (typeof outcome === 'string') {
      this.url = outcome;
    } else {
      this.blob = outcome;
      this.url = this.#urls.create(outcome);
    }
    this.phase = 'ready';
  }

  #release(): void {
    if (this.url && this.blob) this.#urls.revoke(this.url);
    this.url = null;
    this.blob = null;
  }

  dispose(): void {
    this.#token += 1;
    this.#release();
  }
}
