// The feed's two hot paths measured in the page itself (Chromium or the desktop's web view):
// the cache record at the budget against a bare JSON.stringify + setItem / getItem +
// JSON.parse of the same object, and the merge of 12 sources against a flat sort.
import { CACHE_BUDGET_BYTES, FeedCache, type CachedPost, type FeedCacheContent } from '../../frontend/strell/FeedCache.ts';
import { FeedSession, is_newer, type SourcePage } from '../../frontend/strell/FeedSession.ts';
import { map_pooled_settled } from '../../frontend/dovrin/pooled.ts';
import type { StrellPost } from '../../frontend/strell/posts.ts';

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(fn: () => void, rounds: number): number {
  const runs: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const started = performance.now();
    fn();
    runs.push(performance.now() - started);
  }
  return median(runs);
}

/** 300 posts with quotes, bodies sized so the record sits just under the budget. */
function budgetContent(): FeedCacheContent {
  const image = { id: 'f'.repeat(36), kind: 'image' as const, mimeType: 'image/jpeg', name: 'photo.jpg', size: 123_456, width: 1200, height: 800 };
  const make = (bodyLength: number): CachedPost[] =>
    Array.from({ length: 300 }, (_, i) => ({
      id: `0190f2a8-0000-7000-8000-${String(i).padStart(12, '0')}`,
      nodeId: '0190f2a8-1b2c-7d3e-8f40-000000000001',
      space: 'public',
      author: 'writer',
      body: 'b'.repeat(bodyLength),
      createdAt: 1_800_000_000_000 - i * 1000,
      attachments: [image],
      quote: { id: 'q', nodeId: 'n', space: 'public', author: 'quoted', body: 'q'.repeat(bodyLength), createdAt: 1, attachments: [image] },
      liked: i % 2 === 0,
      likeCount: i,
    }));
  let length = 2_000;
  const size = (n: number) => JSON.stringify({ version: 1, savedAt: Date.now(), feedCursor: null, feedNodeIds: [], feedStates: [], hasMore: true, pageSize: 24, posts: make(n) }).length * 2;
  while (size(length) > CACHE_BUDGET_BYTES) length -= 25;
  return { feedCursor: 'feed-1', feedNodeIds: ['n1'], feedStates: [], hasMore: true, pageSize: 24, posts: make(length) };
}

export function measureCache(rounds = 15): Record<string, number> {
  const content = budgetContent();
  const key = 'quorlen.strell-feed.v1.bench';
  let flip = 0;
  // A like change per round, so no write is skipped as unchanged.
  const changed = () => {
    flip += 1;
    const posts = content.posts.slice();
    posts[0] = { ...posts[0]!, likeCount: flip };
    return { ...content, posts };
  };
  const cache = new FeedCache({ storage: localStorage });
  const runs: Record<'write' | 'bareWrite' | 'read' | 'bareRead', number[]> = { write: [], bareWrite: [], read: [], bareRead: [] };
  const timed = (name: keyof typeof runs, fn: () => void) => {
    const started = performance.now();
    fn();
    runs[name].push(performance.now() - started);
  };
  // Interleaved, so that collector pauses fall on both sides alike.
  for (let i = 0; i < rounds; i += 1) {
    timed('write', () => cache.write('bench', changed()));
    timed('bareWrite', () => localStorage.setItem(key + '.bare', JSON.stringify({ version: 1, savedAt: Date.now(), ...changed() })));
    timed('read', () => new FeedCache({ storage: localStorage }).read('bench'));
    timed('bareRead', () => JSON.parse(localStorage.getItem(key + '.bare')!));
  }
  const write = median(runs.write);
  const bareWrite = median(runs.bareWrite);
  const read = median(runs.read);
  const bareRead = median(runs.bareRead);
  const bytes = localStorage.getItem(key)!.length * 2;
  localStorage.removeItem(key);
  localStorage.removeItem(key + '.bare');
  return { posts: content.posts.length, bytes, write, bareWrite, read, bareRead };
}

export async function measureMerge(rounds = 9): Promise<Record<string, number>> {
  const perSource = 600;
  const sources = Array.from({ length: 12 }, (_, s) =>
    Array.from({ length: perSource }, (_, i): StrellPost => ({
      id: `p${s}-${i}`,
      author: 'a',
      body: '',
      createdAt: 1_800_000_000_000 - i * 997 - s * 13,
      attachments: [],
      nodeId: `n${Math.floor(s / 2)}`,
      space: s % 2 ? 'public' : 'private',
    })),
  );
  const all = sources.flat();
  const merges: number[] = [];
  for (let r = 0; r < rounds; r += 1) {
    const nodes = Array.from({ length: 6 }, (_, n) => ({ nodeId: `n${n}`, connection: n }));
    const read = async (source: { nodeId: string; space: string; connection: number }, cursor: string | null, count: number): Promise<SourcePage> => {
      const list = sources[source.connection * 2 + (source.space === 'public' ? 1 : 0)]!;
      const start = cursor === null ? 0 : Number(cursor);
      const end = Math.min(list.length, start + count);
      return { posts: list.slice(start, end), nextCursor: end < list.length ? String(end) : null };
    };
    const session = new FeedSession('feed-bench', 'k', null, nodes, read);
    const started = performance.now();
    let taken = 0;
    for (;;) {
      const page = await session.next(50);
      taken += page.posts.length;
      if (!page.hasMore) break;
    }
    merges.push(performance.now() - started);
    if (taken !== all.length) throw new Error(`merged ${taken} of ${all.length}`);
  }
  const sort = time(() => {
    const sorted = all.slice().sort((a, b) => (is_newer(a, b) ? -1 : is_newer(b, a) ? 1 : 0));
    for (let i = 0; i < sorted.length; i += 50) sorted.slice(i, i + 50).map((p) => ({ ...p }));
  }, rounds);
  // The choosing alone, over the same sources held in memory, without any fill round.
  const choosing = time(() => {
    const heads = sources.map(() => 0);
    const out: StrellPost[] = [];
    for (;;) {
      let best = -1;
      for (let s = 0; s < sources.length; s += 1) {
        const head = sources[s]![heads[s]!];
        if (head !== undefined && (best < 0 || is_newer(head, sources[best]![heads[best]!]!))) best = s;
      }
      if (best < 0) break;
      out.push(sources[best]![heads[best]!]!);
      heads[best]! += 1;
    }
  }, rounds);
  // The merge's own waiting: one pooled fill round per source page (12 sources × 12 pages),
  // with nothing to read, to tell the promise rounds apart from the merging itself.
  const rounds144: number[] = [];
  for (let r = 0; r < rounds; r += 1) {
    const started = performance.now();
    for (let i = 0; i < 144; i += 1) await map_pooled_settled([i], 6, async (x) => x);
    rounds144.push(performance.now() - started);
  }
  return { posts: all.length, merge: median(merges), sort, choosing, fillRounds: median(rounds144) };
}
