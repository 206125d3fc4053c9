// One medium of a post: when to ask the feed for its address, what to show meanwhile, and
// how failures of the shown medium turn into one automatic retry and then the error state.
import type { StorageSpace } from '../../dovrin/records.ts';
import type { FeedAttachment } from '../feedPosts.ts';
import { post_key, type StrellAttachment } from '../posts.ts';

export type MediaPhase = 'idle' | 'loading' | 'ready' | 'error';
export type MediaOwner = { id: string; nodeId: string; space: StorageSpace };
type Dimensions = { width: number; height: number };

/** What the view needs of the feed state. */
export interface MediaFeed {
  loadMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null>;
  retryMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null>;
  loadMediaForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null>;
  retryMediaForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null>;
  markMediaUnavailable(postId: string, attachmentId: string, postKey?: string): void;
  getMediaDimensions(postId: string, attachmentId: string, postKey?: string): Dimensions | null;
  setMediaDimensions(postId: string, attachmentId: string, width: number, height: number, postKey?: string): void;
}

export interface MediaTarget {
  attachment: FeedAttachment | StrellAttachment;
  postId: string;
  postIdentity?: string;
  mediaOwner?: MediaOwner;
  mediaIdentity?: string;
}

/** Natural size of an image at an address, or null when it does not decode. */
export type Measure = (url: string) => Promise<Dimensions | null>;

export const measure_image: Measure = (url) =>
  new Promise((resolve) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image.naturalWidth > 0 && image.naturalHeight > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onerror = () => resolve(null);
    image.src = url;
  });

export function media_identity(target: MediaTarget): string {
  const a = target.attachment;
  return [target.mediaIdentity ?? target.postId, a.id, a.kind, a.mimeType, a.name, a.size].join(':');
}

const SETTLE_LIMIT_MS = 10_000;
const valid = (n: number) => Number.isFinite(n) && n > 0;

export class MediaViewState {
  url = $state<string | null>(null);
  phase = $state<MediaPhase>('idle');
  retrying = $state(false);
  measured = $state<Dimensions | null>(null);
  viewerOpen = $state(false);
  /** A video fails only once asked to play (it preloads nothing), so its fresh address plays on. */
  resume = $state(false);

  readonly #feed: MediaFeed;
  readonly #measure: Measure;
  #target: MediaTarget;
  #identity: string;
  #generation = 0;
  #autoRetrySpent = false;
  #loading: Promise<void> | null = null;
  #settle_waiter: (() => void) | null = null;
  onIntrinsicDimensions: ((width: number, height: number) => void) | undefined;

  constructor(feed: MediaFeed, target: MediaTarget, measure: Measure = measure_image) {
    this.#feed = feed;
    this.#measure = measure;
    this.#target = target;
    this.#identity = media_identity(target);
    this.#adoptUrl();
  }

  get target(): MediaTarget {
    return this.#target;
  }

  /** New inputs: another medium resets everything and drops answers meant for the old one. */
  update(target: MediaTarget): void {
    const identity = media_identity(target);
    this.#target = target;
    if (identity !== this.#identity) {
      this.#identity = identity;
      this.#generation += 1;
      this.url = null;
      this.phase = 'idle';
      this.retrying = false;
      this.measured = null;
      this.viewerOpen = false;
      this.resume = false;
      this.#autoRetrySpent = false;
      this.#loading = null;
    }
    this.#adoptUrl();
  }

  get #postKey(): string | undefined {
    const owner = this.#target.mediaOwner;
    return owner ? post_key(owner) : this.#target.postIdentity;
  }

  get #postId(): string {
    return this.#target.mediaOwner?.id ?? this.#target.postId;
  }

  #isPicture(): boolean {
    const kind = this.#target.attachment.kind;
    return kind === 'image' || kind === 'gif';
  }

  #lacksDimensions(): boolean {
    const a = this.#target.attachment;
    return !(a.width && a.height) && this.measured === null;
  }

  /** The dimensions the box is drawn from: measured, remembered, then declared. */
  dimensions(): Dimensions | null {
    if (this.measured) return this.measured;
    const remembered = this.#feed.getMediaDimensions(this.#postId, this.#target.attachment.id, this.#postKey);
    if (remembered) return remembered;
    const a = this.#target.attachment;
    return a.width && a.height ? { width: a.width, height: a.height } : null;
  }

  #adoptUrl(): void {
    const given = (this.#target.attachment as FeedAttachment).url;
    if (!given || given === this.url) return;
    this.url = given;
    this.phase = 'ready';
    if (this.#isPicture() && this.#lacksDimensions()) void this.#measureShown(given, this.#generation);
  }

  async #measureShown(url: string, generation: number): Promise<void> {
    const dims = await this.#measure(url);
    if (generation === this.#generation && dims) this.record(dims.width, dims.height);
  }

  /** The loader the list calls; a second call while one runs joins it. */
  load(): Promise<void> {
    if (this.url) return Promise.resolve();
    if (this.#loading) return this.#loading;
    const generation = this.#generation;
    this.phase = 'loading';
    const { attachment, mediaOwner } = this.#target;
    const ask = mediaOwner
      ? this.#feed.loadMediaForPost(mediaOwner, attachment)
      : this.#feed.loadMedia(this.#target.postId, attachment.id, this.#target.postIdentity);
    // Pictures are decoded before they count as loaded, so the list's limit on loads running
    // at once also bounds the content requests in flight.
    const run = this.#settle(ask, generation, this.#isPicture(), this.#lacksDimensions()).finally(() => {
      if (this.#loading === run) this.#loading = null;
    });
    this.#loading = run;
    return run;
  }

  async #settle(ask: Promise<string | null>, generation: number, decode: boolean, record: boolean): Promise<void> {
    let url: string | null = null;
    try {
      url = await ask;
    } catch {
      url = null;
    }
    if (generation !== this.#generation) return;
    if (url && decode) {
      const dims = await this.#measure(url);
      if (generation !== this.#generation) return;
      if (dims && record) this.record(dims.width, dims.height);
    }
    if (url) {
      this.url = url;
      this.phase = 'ready';
      // Audio reads its metadata as soon as it shows; the load lasts until it has, so the
      // list's limit on loads at once holds for those requests too.
      if (this.#target.attachment.kind === 'audio') await this.#untilSettled();
    } else {
      this.url = null;
      this.phase = 'error';
    }
  }

  #untilSettled(): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(done, SETTLE_LIMIT_MS);
      const self = this;
      function done(): void {
        clearTimeout(timer);
        if (self.#settle_waiter === done) self.#settle_waiter = null;
        resolve();
      }
      this.#settle_waiter?.();
      this.#settle_waiter = done;
    });
  }

  /** The shown medium has what it reads on showing (audio metadata), or gave up. */
  settled(): void {
    this.#settle_waiter?.();
  }

  async retry(): Promise<void> {
    if (this.retrying) return;
    const generation = this.#generation;
    this.retrying = true;
    this.url = null;
    this.phase = 'loading';
    const { attachment, mediaOwner } = this.#target;
    const ask = mediaOwner
      ? this.#feed.retryMediaForPost(mediaOwner, attachment)
      : this.#feed.retryMedia(this.#target.postId, attachment.id, this.#target.postIdentity);
    try {
      await this.#settle(ask, generation, this.#isPicture(), true);
    } finally {
      if (generation === this.#generation) this.retrying = false;
    }
  }

  /** The user's Retry: a fresh automatic retry comes with it. */
  retryByUser(): Promise<void> {
    this.#autoRetrySpent = false;
    return this.retry();
  }

  /** The shown image, audio or video reported an error. */
  failed(): void {
    this.settled();
    if (this.phase !== 'ready' || this.retrying) return;
    if (!this.#autoRetrySpent) {
      this.#autoRetrySpent = true;
      this.resume = this.#target.attachment.kind === 'video';
      void this.retry();
      return;
    }
    this.#feed.markMediaUnavailable(this.#postId, this.#target.attachment.id, this.#postKey);
    this.url = null;
    this.phase = 'error';
  }

  record(width: number, height: number): void {
    if (!valid(width) || !valid(height)) return;
    this.measured = { width, height };
    this.onIntrinsicDimensions?.(width, height);
    this.#feed.setMediaDimensions(this.#postId, this.#target.attachment.id, width, height, this.#postKey);
  }
}
