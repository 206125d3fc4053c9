import { describe, expect, it, vi } from 'vitest';
import { deferred, nodeRecord } from '../testing/nodeRecords.ts';
import type { StorageItem, StorageSpace } from './records.ts';
import { item_count, item_date, item_kind_look } from './storageItems.ts';
import { row_window } from './itemWindow.ts';
import {
  DELETE_FAILED,
  LOAD_FAILED,
  POOL_UNREACHABLE,
  PUBLIC_POOL_SUBTITLE,
  PUBLIC_POOL_TITLE,
  StorageBrowserState,
  item_key,
  mapSettledLimited,
  target_subtitle,
  target_title,
  type StorageBrowserSources,
} from './StorageBrowserState.svelte.ts';

function item(storageKey: string, change: Partial<StorageItem> = {}): StorageItem {
  return {
    id: storageKey,
    storageKey,
    kind: 'file',
    name: `${storageKey}.bin`,
    owner: 'ines',
    sizeBytes: 10,
    createdAt: 1_000,
    completed: true,
    deletable: true,
    mimeType: null,
    preview: null,
    nodeId: 'a',
    nodeName: 'Host a',
    space: 'private',
    ...change,
  };
}

type Lists = Record<string, StorageItem[] | Error | string | (() => Promise<StorageItem[]>)>;

function browser(lists: Lists = {}, options: { feed?: string[]; remove?: (key: string) => Promise<void> } = {}) {
  const hooks = { nodes: () => [nodeRecord('a'), nodeRecord('b', { deviceName: 'Shelf <i>' })], refreshNodes: vi.fn(), refreshPublicStorage: vi.fn() };
  const sources: StorageBrowserSources = {
    listFeedNodeIds: vi.fn(async () => options.feed ?? []),
    listStorageItems: vi.fn(async (nodeId: string, space: StorageSpace) => {
      const answer = lists[`${nodeId}/${space}`];
      if (answer === undefined) return [];
      if (typeof answer === 'function') return answer();
      if (Array.isArray(answer)) return answer;
      throw answer;
    }),
    deleteStorageItem: vi.fn(async (_node: string, _space: StorageSpace, _kind: string, key: string) => options.remove?.(key)),
  };
  return { state: new StorageBrowserState(sources, hooks), sources, hooks };
}

describe('mapSettledLimited', () => {
  async function widest(count: number, limit: number): Promise<{ widest: number; order: number[] }> {
    let running = 0;
    let most = 0;
    const outcomes = await mapSettledLimited(Array.from({ length: count }, (_, i) => i), limit, async (n) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, (count - n) % 3));
      running -= 1;
      return n;
    });
    return { widest: most, order: outcomes.map((o) => (o.status === 'fulfilled' ? o.value : -1)) };
  }

  it.each([
    [10, 4, 4],
    [10, 0, 1],
    [10, 2.7, 2],
    [3, 8, 3],
    [5, Number.NaN, 1],
  ])('%i items with limit %s never run more than %i at once and keep their order', async (count, limit, most) => {
    const seen = await widest(count, limit);
    expect(seen.widest).toBe(most);
    expect(seen.order).toEqual(Array.from({ length: count }, (_, i) => i));
  });

  it('answers an empty list at once and records rejections in place', async () => {
    const fn = vi.fn(async () => 1);
    expect(await mapSettledLimited([], 4, fn)).toEqual([]);
    expect(fn).not.toHaveBeenCalled();
    const outcomes = await mapSettledLimited(['x', 'y'], 4, async (v) => {
      if (v === 'x') throw new Error('down');
      return v;
    });
    expect(outcomes).toEqual([
      { status: 'rejected', reason: new Error('down') },
      { status: 'fulfilled', value: 'y' },
    ]);
  });
});

describe('the public pool', () => {
  const down = new Error('Dovrin storage could not be reached. fetch failed');
  it.each<[string, string[], Lists, string[], string | null]>([
    ['no feed nodes: empty, no error', [], {}, [], null],
    ['three nodes all failing', ['p', 'q', 'r'], { 'p/public': down, 'q/public': 'The node identifier is invalid.', 'r/public': down }, [], POOL_UNREACHABLE],
    ['two failing and one empty: empty, no error', ['p', 'q', 'r'], { 'p/public': down, 'q/public': down, 'r/public': [] }, [], null],
    ['one of three answering', ['p', 'q', 'r'], { 'p/public': down, 'q/public': [item('q1', { nodeId: 'q', space: 'public' })], 'r/public': down }, ['q1'], null],
    [
      'two nodes merged newest first',
      ['p', 'q'],
      {
        'p/public': [item('p-old', { createdAt: 10 }), item('p-new', { createdAt: 40 })],
        'q/public': [item('q-mid', { createdAt: 20, nodeId: 'q' }), item('q-late', { createdAt: 30, nodeId: 'q' })],
      },
      ['p-new', 'q-late', 'q-mid', 'p-old'],
      null,
    ],
  ])('%s', async (_name, feed, lists, keys, error) => {
    const { state, sources } = browser(lists, { feed });
    await state.openPublicPool();
    expect(state.items.map((i) => i.storageKey)).toEqual(keys);
    expect(state.error).toBe(error);
    expect(state.loading).toBe(false);
    expect(vi.mocked(sources.listStorageItems).mock.calls.every(([, space]) => space === 'public')).toBe(true);
    expect([target_title(state.target!), target_subtitle(state.target!)]).toEqual([PUBLIC_POOL_TITLE, PUBLIC_POOL_SUBTITLE]);
  });

  it('lists at most four nodes at once', async () => {
    let running = 0;
    let most = 0;
    const slow = async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, 1));
      running -= 1;
      return [];
    };
    const feed = ['n1', 'n2', 'n3', 'n4', 'n5', 'n6', 'n7'];
    const { state } = browser(Object.fromEntries(feed.map((id) => [`${id}/public`, slow])), { feed });
    await state.openPublicPool();
    expect(most).toBe(4);
  });
});

describe('a node space', () => {
  it('opens with the node name it had and titles itself by space; a node not listed opens nothing', async () => {
    const { state, sources } = browser({ 'b/public': [item('x', { nodeId: 'b', space: 'public' })] });
    await state.openNodeSpace('gone', 'private');
    expect(state.target).toBeNull();
    expect(sources.listStorageItems).not.toHaveBeenCalled();
    await state.openNodeSpace('b', 'public');
    expect([target_title(state.target!), target_subtitle(state.target!)]).toEqual(['Shelf <i> · Public', 'Public space · Shelf <i>']);
    expect(state.items.map((i) => i.storageKey)).toEqual(['x']);
  });

  it.each<[string, unknown, string]>([
    ['an error with a message', new Error('Dovrin returned invalid storage items.'), 'Dovrin returned invalid storage items.'],
    ['a desktop sentence as plain text', 'Authentication is required.', 'Authentication is required.'],
    ['a blank text', '  ', LOAD_FAILED],
    ['an error without a message', new Error(''), LOAD_FAILED],
    ['something else', { code: 7 }, LOAD_FAILED],
  ])('a load failing with %s shows %j', async (_name, failure, text) => {
    const { state } = browser({ 'a/private': () => Promise.reject(failure) });
    await state.openNodeSpace('a', 'private');
    expect(state.error).toBe(text);
    expect(state.loading).toBe(false);
  });

  it('drops a load overtaken by a newer one, by another target or by Back', async () => {
    const first = deferred<StorageItem[]>();
    const second = deferred<StorageItem[]>();
    const answers = [first, second];
    const { state } = browser({ 'a/private': () => answers.shift()!.promise });
    const old = state.openNodeSpace('a', 'private');
    const fresh = state.load();
    second.resolve([item('new')]);
    await fresh;
    first.resolve([item('stale')]);
    await old;
    expect(state.items.map((i) => i.storageKey)).toEqual(['new']);

    const late = deferred<StorageItem[]>();
    answers.push(late);
    const closing = state.load();
    expect(state.loading).toBe(true);
    state.close();
    late.reject(new Error('too late'));
    await closing;
    expect([state.target, state.items, state.error, state.loading]).toEqual([null, [], null, false]);
  });
});

describe('deleting', () => {
  it('the first press marks, a press on another card moves the mark, Confirm deletes', async () => {
    const { state, sources } = browser({ 'a/private': [item('one'), item('two')] });
    await state.openNodeSpace('a', 'private');
    const [one, two] = state.items as [StorageItem, StorageItem];
    await state.press(one);
    await state.press(two);
    expect(state.marked).toBe(item_key(two));
    expect(sources.deleteStorageItem).not.toHaveBeenCalled();
    await state.press(two);
    expect(sources.deleteStorageItem).toHaveBeenCalledWith('a', 'private', 'file', 'two');
    expect([state.marked, state.items.map((i) => i.storageKey)]).toEqual([null, ['one']]);
  });

  it.each<[StorageSpace, number]>([
    ['private', 0],
    ['public', 1],
  ])('a %s item refreshes the node area quietly and the public figures %i times', async (space, publicRefreshes) => {
    const { state, hooks } = browser({ [`a/${space}`]: [item('k', { space })] });
    await state.openNodeSpace('a', space);
    await state.delete(state.items[0]!);
    expect(hooks.refreshNodes).toHaveBeenCalledTimes(1);
    expect(hooks.refreshPublicStorage).toHaveBeenCalledTimes(publicRefreshes);
  });

  it('only the same node, space, kind and key goes; a read-only item is never sent', async () => {
    const { state, sources } = browser({
      'a/private': [
        item('k'),
        item('k', { kind: 'strell-post' }),
        item('k', { nodeId: 'b' }),
        item('locked', { deletable: false }),
      ],
    });
    await state.openNodeSpace('a', 'private');
    await state.delete(state.items.find((i) => i.storageKey === 'locked')!);
    expect(sources.deleteStorageItem).not.toHaveBeenCalled();
    await state.delete(state.items[0]!);
    expect(state.items.map((i) => `${i.nodeId}/${i.kind}/${i.storageKey}`)).toEqual(['a/strell-post/k', 'b/file/k', 'a/file/locked']);
  });

  it.each<[string, unknown, string]>([
    ['an error', new Error('Storage item not found.'), 'Storage item not found.'],
    ['a desktop sentence', 'The node identifier is invalid.', 'The node identifier is invalid.'],
    ['nothing usable', undefined, DELETE_FAILED],
  ])('a deletion failing with %s keeps the item and shows %j', async (_name, failure, text) => {
    const { state, hooks } = browser({ 'a/private': [item('k')] }, { remove: () => Promise.reject(failure) });
    await state.openNodeSpace('a', 'private');
    await state.delete(state.items[0]!);
    expect(state.error).toBe(text);
    expect(state.items).toHaveLength(1);
    expect(hooks.refreshNodes).not.toHaveBeenCalled();
  });

  it('a late deletion changes only the list it was asked from', async () => {
    const answer = deferred<void>();
    const failing = deferred<void>();
    const answers = [answer, failing];
    const { state, hooks } = browser(
      { 'a/private': [item('k')], 'a/public': [item('k', { space: 'public' }), item('m', { space: 'public' })] },
      { remove: () => answers.shift()!.promise },
    );
    await state.openNodeSpace('a', 'private');
    const gone = state.delete(state.items[0]!);
    await state.openNodeSpace('a', 'public');
    const other = state.delete(state.items[1]!);
    await state.openNodeSpace('a', 'public');
    answer.resolve();
    failing.reject(new Error('Dovrin storage could not be reached. '));
    await Promise.all([gone, other]);
    expect(state.items.map((i) => `${i.space}/${i.storageKey}`)).toEqual(['public/k', 'public/m']);
    expect(state.error).toBeNull();
    expect(hooks.refreshNodes).toHaveBeenCalledTimes(1);
  });
});

describe('item cards', () => {
  it.each<[Partial<StorageItem>, string, string]>([
    [{ kind: 'file', mimeType: 'video/mp4' }, 'Video file', '▶'],
    [{ kind: 'file', mimeType: 'image/png' }, 'Image file', '▧'],
    [{ kind: 'file', mimeType: 'application/pdf' }, 'File', '⌁'],
    [{ kind: 'file', mimeType: null }, 'File', '⌁'],
    [{ kind: 'strell-post', mimeType: 'image/png' }, 'Strell post', '✦'],
    [{ kind: 'pelta-envelope' }, 'Pelta message', '↗'],
    [{ kind: 'sarnet-message' }, 'Sarnet message', '◌'],
  ])('%j is a %s marked %s', (change, label, icon) => {
    expect(item_kind_look(item('k', change))).toEqual({ label, icon });
  });

  it('counts one item in the singular, dates from milliseconds and leaves an impossible date blank', () => {
    expect([item_count(0), item_count(1), item_count(2)]).toEqual(['0 items', '1 item', '2 items']);
    const format = new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short', timeZone: 'UTC' });
    expect(item_date(Date.UTC(2026, 11, 16, 14, 5), format)).toBe('16 Dec 2026, 14:05');
    expect(item_date(Number.MAX_VALUE, format)).toBe('');
  });
});

describe('the rows rendered of a long list', () => {
  it.each<[string, [number, number, number, number], { start: number; end: number }]>([
    ['at the top', [0, 800, 100, 10_000], { start: 0, end: 16 }],
    ['list still below the view', [-300, 800, 100, 10_000], { start: 0, end: 16 }],
    ['in the middle', [50_050, 800, 100, 10_000], { start: 492, end: 517 }],
    ['at the end', [999_200, 800, 100, 10_000], { start: 9_984, end: 10_000 }],
    ['fewer rows than the view holds', [0, 800, 100, 3], { start: 0, end: 3 }],
    ['not measured yet', [0, 800, 0, 10_000], { start: 0, end: 16 }],
    ['empty', [0, 800, 100, 0], { start: 0, end: 0 }],
  ])('%s', (_name, [offset, viewport, row, count], expected) => {
    expect(row_window(offset, viewport, row, count)).toEqual(expected);
  });
});
