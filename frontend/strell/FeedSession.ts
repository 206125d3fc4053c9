// One merged timeline over many nodes and spaces: each source keeps its own buffer and node
// cursor, and the newest buffered post of all sources is handed out next.
import type { StorageSpace } from '../dovrin/records.ts';
import { map_pooled_settled } from '../dovrin/pooled.ts';
import type { FeedPage, StrellPost } from './posts.ts';

export const NODES_AT_ONCE = 6;
/**
 * A node that keeps answering empty pages under new cursors would keep the merge asking
 * forever; after this many in a row its source is ended.
 */
export const EMPTY_PAGES_IN_A_ROW = 3;

export interface SourcePage {
  posts: StrellPost[];
  nextCursor: string | null;
}

/** Reads one page of one source; `cursor` is the node's own. */
export type PageReader<C> = (source: FeedSource<C>, cursor: string | null, count: number) => Promise<SourcePage>;

export interface FeedSource<C> {
  nodeId: string;
  space: StorageSpace;
  connection: C;
  cursor: string | null;
  /** Fetched posts; those before `head` were handed out already. */
  buffer: StrellPost[];
  head: number;
  exhausted: boolean;
  emptyPages: number;
}

/** Posts buffered and not handed out yet. */
export function buffered(source: { buffer: readonly unknown[]; head: number }): number {
  return source.buffer.length - source.head;
}

/** The newer of two posts by the merge's order: `createdAt`, then the larger `id`. */
export function is_newer(a: StrellPost, b: StrellPost): boolean {
  if (a.createdAt !== b.createdAt) return a.createdAt > b.createdAt;
  return a.id > b.id;
}

export class FeedSession<C> {
  readonly id: string;
  readonly key: string;
  readonly author: string | null;
  readonly sources: FeedSource<C>[];
  lastUsedAt: number;
  readonly #read: PageReader<C>;
  readonly #now: () => number;

  constructor(
    id: string,
    key: string,
    author: string | null,
    nodes: ReadonlyArray<{ nodeId: string; connection: C }>,
    read: PageReader<C>,
    now: () => number = Date.now,
  ) {
    this.id = id;
    this.key = key;
    this.author = author;
    this.#read = read;
    this.#now = now;
    this.lastUsedAt = now();
    this.sources = nodes.flatMap(({ nodeId, connection }) =>
      (['private', 'public'] as const).map((space) => ({
        nodeId,
        space,
        connection,
        cursor: null,
        buffer: [],
        head: 0,
        exhausted: false,
        emptyPages: 0,
      })),
    );
  }

  touch(): void {
    this.lastUsedAt = this.#now();
  }

  get hasMore(): boolean {
    return this.sources.some((s) => buffered(s) > 0 || !s.exhausted);
  }

  async next(count: number): Promise<FeedPage> {
    this.touch();
    const posts: StrellPost[] = [];
    const sources = this.sources;
    while (posts.length < count) {
      let fill: FeedSource<C>[] | null = null;
      for (const s of sources) if (buffered(s) === 0 && !s.exhausted) (fill ??= []).push(s);
      if (fill) await map_pooled_settled(fill, NODES_AT_ONCE, (s) => this.#fill(s, count));
      // Hand out posts while no source waits for a fill; a source that came back empty but
      // not ended gets its next fill after one post, as before every choice.
      let dry = sources.some((s) => buffered(s) === 0 && !s.exhausted);
      let first = true;
      while (posts.length < count && (first || !dry)) {
        first = false;
        let chosen: FeedSource<C> | null = null;
        let newest: StrellPost | null = null;
        for (const source of sources) {
          const head = source.buffer[source.head];
          if (head !== undefined && (newest === null || is_newer(head, newest))) {
            chosen = source;
            newest = head;
          }
        }
        if (!chosen || !newest) break;
        // An index instead of shift(): JavaScriptCore's shift is slow on these arrays.
        chosen.head += 1;
        // Buffered posts belong to the session (each page read builds its own objects), so
        // they take their source in place rather than as a copy per post.
        newest.nodeId = chosen.nodeId;
        newest.space = chosen.space;
        posts.push(newest);
        dry ||= buffered(chosen) === 0 && !chosen.exhausted;
      }
      if (dry) continue;
      if (posts.length >= count) break;
      if (!sources.some((s) => buffered(s) > 0 || !s.exhausted)) break;
    }
    const hasMore = this.hasMore;
    return { cursor: hasMore ? this.id : null, hasMore, posts };
  }

  async #fill(source: FeedSource<C>, count: number): Promise<void> {
    const asked = source.cursor;
    try {
      const page = await this.#read(source, asked, count);
      const kept = this.author === null ? page.posts : page.posts.filter((p) => p.author.trim().toLowerCase() === this.author);
      source.buffer = source.head === 0 ? source.buffer.concat(kept) : source.buffer.slice(source.head).concat(kept);
      source.head = 0;
      source.cursor = page.nextCursor;
      source.emptyPages = page.posts.length === 0 ? source.emptyPages + 1 : 0;
      if (page.nextCursor === null || page.nextCursor === asked || source.emptyPages >= EMPTY_PAGES_IN_A_ROW) {
        source.exhausted = true;
      }
    } catch {
      source.exhausted = true;
    }
  }
}
