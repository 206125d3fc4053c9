import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { logKey } from './activityLog.ts';
import { pageKey } from './pageCache.ts';
import { TamselController } from './TamselController.ts';
import { TamselState } from './TamselState.ts';
import { card, FakeTamselGateway, studyReply, trainingCard } from './testing/fakeGateway.ts';
import type { CardListOptions } from './gateway.ts';

const OWNER = 'AbCdEfGhIjKlMnOpQrStUv';

function setup(storage = new MemoryStorage()) {
  const gateway = new FakeTamselGateway();
  let clock = 1_000_000;
  const controller = new TamselController(gateway, { storage, now: () => clock });
  const state = controller.state;
  return {
    gateway,
    storage,
    controller,
    state,
    advance: (ms: number) => {
      clock += ms;
    },
    now: () => clock,
  };
}

/** Lets every settled promise run its continuations. */
const settle = () => new Promise((r) => setTimeout(r, 0));

async function entered() {
  const t = setup();
  t.controller.configure(OWNER);
  t.controller.start();
  await settle();
  return t;
}

describe('bootstrap', () => {
  it.each([
    { case: 'entering again within 30 s', wait: 29_999, force: false, expected: 1 },
    { case: 'entering again after 30 s', wait: 30_000, force: false, expected: 2 },
    { case: '"Check again" at once', wait: 0, force: true, expected: 2 },
  ])('$case → $expected bootstrap(s)', async ({ wait, force, expected }) => {
    const t = await entered();
    t.controller.stop();
    t.advance(wait);
    t.controller.start();
    if (force) await t.state.refresh(true);
    await settle();
    expect(t.gateway.count('bootstrap')).toBe(expected);
  });

  it('goes idle → loading → ready and shares a running request', async () => {
    const t = setup();
    const held = t.gateway.hold('bootstrap');
    expect(t.state.snapshot.phase).toBe('idle');
    t.controller.configure(OWNER);
    t.controller.start();
    expect(t.state.snapshot).toMatchObject({ phase: 'loading', refreshing: true });
    void t.state.refresh(true);
    expect(t.gateway.count('bootstrap')).toBe(1);
    held.resolve(studyReply({ themes: ['food'], train: { active: 3, card: trainingCard('a'), due: 2 } }));
    await settle();
    expect(t.state.snapshot).toMatchObject({ phase: 'ready', refreshing: false, themes: ['food'] });
    expect(t.state.snapshot.train.card?.id).toBe('a');
  });

  it('a failed first bootstrap ends "ready" with the banner and a "bootstrap" entry', async () => {
    const t = setup();
    t.gateway.fail('bootstrap', '  The authentication service is unavailable.  ');
    t.controller.configure(OWNER);
    t.controller.start();
    await settle();
    expect(t.state.snapshot).toMatchObject({ phase: 'ready', error: 'The authentication service is unavailable.' });
    expect(t.state.snapshot.logs.map((l) => l.operation)).toEqual(['bootstrap']);
    expect(JSON.parse(t.storage.getItem(logKey(OWNER))!)).toHaveLength(1);
  });

  it('sends nothing without an owner and skips while a card operation runs', async () => {
    const t = setup();
    t.controller.start();
    await settle();
    expect(t.gateway.count('bootstrap')).toBe(0);
    t.controller.configure(OWNER);
    await settle();
    const held = t.gateway.hold('createCard');
    void t.state.createCard({ article: '', example: '', german: 'a', note: '', plural: '', theme: 'other', translation: 'b' });
    await t.state.refresh(true);
    expect(t.gateway.count('bootstrap')).toBe(1);
    held.resolve(studyReply());
  });

  it('drops a reply that arrives after a sign-out or a change of user', async () => {
    const t = setup();
    const held = t.gateway.hold('bootstrap');
    t.controller.configure(OWNER);
    t.controller.start();
    t.controller.configure('someoneElse_____________');
    held.resolve(studyReply({ themes: ['leaked'] }));
    await settle();
    expect(t.state.snapshot.themes).toEqual(['food', 'travel']);
    expect(t.state.owner).toBe('someoneElse_____________');
  });
});

describe('dictionary', () => {
  const listed = (t: ReturnType<typeof setup>) =>
    t.gateway.argsOf('listCards').map((a) => a[0] as CardListOptions);

  it('a search with surrounding spaces is the search already loaded', async () => {
    const t = await entered();
    await t.state.searchCards('haus', 'food');
    await t.state.searchCards('  haus ', ' food ');
    expect(listed(t)).toEqual([{ limit: 50, offset: 0, q: 'haus', theme: 'food' }]);
  });

  it('a page within 60 s comes from the cache; after 60 s it is fetched again', async () => {
    const t = await entered();
    await t.state.searchCards('a', '');
    await t.state.searchCards('b', '');
    t.advance(59_999);
    await t.state.searchCards('a', '');
    expect(t.gateway.count('listCards')).toBe(2);
    expect(t.state.snapshot.cards[0].id).toBe('c0');
    t.advance(1);
    await t.state.searchCards('b', '');
    expect(t.gateway.count('listCards')).toBe(3);
  });

  it('a ninth page evicts the least recently used one', async () => {
    const t = await entered();
    for (const q of ['1', '2', '3', '4', '5', '6', '7', '8']) await t.state.searchCards(q, '');
    await t.state.searchCards('1', ''); // now the most recent
    await t.state.searchCards('9', '');
    expect(t.state.cachedPageKeys).toEqual(['3', '4', '5', '6', '7', '8', '1', '9'].map((q) => pageKey(q, '', 0)));
    expect(t.gateway.count('listCards')).toBe(9);
  });

  it('a forced search empties the cache and loads again', async () => {
    const t = await entered();
    await t.state.searchCards('a', '');
    await t.state.searchCards('b', '');
    await t.state.searchCards('a', '', true);
    expect(t.gateway.count('listCards')).toBe(3);
    expect(t.state.cachedPageKeys).toEqual([pageKey('a', '', 0)]);
  });

  it.each([
    { case: 'nextOffset given', page: { cards: [card('a'), card('b')], nextOffset: 70 }, next: 70, more: true },
    { case: 'nextOffset null', page: { cards: [card('a')], nextOffset: null }, next: null, more: false },
    { case: 'nextOffset missing, a full page', page: { cards: Array.from({ length: 50 }, (_, i) => card(`x${i}`)) }, next: 50, more: true },
  ])('the next page after $case', async ({ page, next, more }) => {
    const t = await entered();
    t.gateway.queue('listCards', async () => page);
    await t.state.searchCards('', '');
    expect(t.state.snapshot.cardsHasMore).toBe(more);
    await t.state.loadMoreCards();
    expect(listed(t).map((o) => o.offset)).toEqual(next === null ? [0] : [0, next]);
    if (next !== null) expect(t.state.snapshot.cards.length).toBe(page.cards.length + 1);
  });

  it('one load per key: a second caller shares it', async () => {
    const t = await entered();
    const held = t.gateway.hold('listCards');
    const a = t.state.searchCards('x', '', true);
    const b = t.state.searchCards('x', '', true);
    expect(t.gateway.count('listCards')).toBe(1);
    held.resolve({ cards: [card('k')], nextOffset: null });
    await Promise.all([a, b]);
    expect(t.state.snapshot).toMatchObject({ cardsLoaded: true, cardsLoading: false });
  });

  it('a failed page load becomes a "load cards" entry and clears the loading flag', async () => {
    const t = await entered();
    t.gateway.fail('listCards', new Error(''));
    await t.state.searchCards('x', '');
    expect(t.state.snapshot).toMatchObject({ cardsLoading: false, error: 'Wordgarthe is unavailable.' });
    expect(t.state.snapshot.logs[0].operation).toBe('load cards');
  });
});

describe('card operations', () => {
  const input = { article: '', example: '', german: 'Haus', note: '', plural: '', theme: 'other', translation: 'house' };

  it.each([
    { op: 'create', run: (s: TamselState) => s.createCard(input), label: 'create card' },
    { op: 'update', run: (s: TamselState) => s.updateCard('c0', input), label: 'update card' },
    { op: 'delete', run: (s: TamselState) => s.deleteCard('c0'), label: 'delete card' },
    { op: 'delete many', run: (s: TamselState) => s.deleteCards(['c0']), label: 'delete cards' },
    { op: 'remember', run: (s: TamselState) => s.grade('c0', 'remember'), label: 'remember card' },
    { op: 'forgot', run: (s: TamselState) => s.grade('c0', 'forgot'), label: 'forgot card' },
  ])('$op runs under "$label", one at a time', async ({ run, label }) => {
    const t = await entered();
    const method = { 'create card': 'createCard', 'update card': 'updateCard', 'delete card': 'deleteCard', 'delete cards': 'deleteCards' }[label] ?? 'grade';
    const held = t.gateway.hold(method as 'grade');
    const first = run(t.state);
    expect(t.state.snapshot.busy).toBe(label);
    expect(await t.state.createCard(input)).toBe(false);
    held.resolve(studyReply());
    await first;
    expect(t.state.snapshot.busy).toBeNull();
    expect(t.gateway.count('createCard')).toBe(method === 'createCard' ? 1 : 0);
  });

  it('is refused while a bootstrap runs', async () => {
    const t = await entered();
    const held = t.gateway.hold('bootstrap');
    void t.state.refresh(true);
    expect(await t.state.createCard(input)).toBe(false);
    expect(t.gateway.count('createCard')).toBe(0);
    held.resolve(studyReply());
  });

  it('puts a returned card in place, or first when the list lacks it, and drops deleted ones', async () => {
    const t = await entered();
    t.gateway.queue('listCards', async () => ({ cards: [card('a'), card('b'), card('c')], nextOffset: null }));
    await t.state.searchCards('', '');
    await t.state.updateCard('b', input);
    expect(t.state.snapshot.cards.map((c) => [c.id, c.german])).toEqual([
      ['a', 'Wort a'],
      ['b', 'Neu'],
      ['c', 'Wort c'],
    ]);
    await t.state.createCard(input);
    expect(t.state.snapshot.cards.map((c) => c.id)).toEqual(['new', 'a', 'b', 'c']);
    await t.state.deleteCards(['a', 'c', 'a']);
    expect(t.gateway.argsOf('deleteCards')).toEqual([[['a', 'c']]]);
    expect(t.state.snapshot.cards.map((c) => c.id)).toEqual(['new', 'b']);
  });

  it('an empty selection sends nothing', async () => {
    const t = await entered();
    expect(await t.state.deleteCards([])).toBe(false);
    expect(t.gateway.count('deleteCards')).toBe(0);
  });

  it('grading a card that is not the training card still updates training and progress', async () => {
    const t = await entered();
    t.gateway.queue('grade', async () => studyReply({ train: { active: 5, card: trainingCard('next'), due: 4 } }));
    expect(await t.state.grade('other', 'remember')).toEqual({ changed: true, reward: null });
    expect(t.state.snapshot.train).toMatchObject({ active: 5, due: 4 });
    expect(t.gateway.argsOf('grade')).toEqual([['other', 'remember']]);
  });

  it('a failed grade keeps the data and answers unchanged', async () => {
    const t = await entered();
    t.gateway.fail('grade', 'Card not found.');
    expect(await t.state.grade('x', 'forgot')).toEqual({ changed: false, reward: null });
    expect(t.state.snapshot).toMatchObject({ busy: null, error: 'Card not found.' });
    expect(t.state.snapshot.logs[0]).toMatchObject({ operation: 'forgot card', message: 'Card not found.' });
  });
});

describe('a change whose reply is dropped on leaving the area', () => {
  it.each([
    { case: 'a grade', run: (s: TamselState) => s.grade('a', 'remember'), method: 'grade' as const },
    { case: 'a new card', run: (s: TamselState) => s.createCard({ article: '', example: '', german: 'a', note: '', plural: '', theme: 'other', translation: 'b' }), method: 'createCard' as const },
  ])('after $case the next visit within 30 s refreshes', async ({ run, method }) => {
    const t = await entered();
    const held = t.gateway.hold(method);
    const pending = run(t.state);
    t.controller.stop();
    held.resolve(studyReply({ train: { active: 1, card: trainingCard('next'), due: 1 } }));
    await pending;
    expect(t.state.snapshot.busy).toBeNull();
    t.advance(1_000);
    t.gateway.queue('bootstrap', async () => studyReply({ train: { active: 1, card: trainingCard('next'), due: 1 } }));
    t.controller.start();
    await settle();
    expect(t.gateway.count('bootstrap')).toBe(2);
    expect(t.state.snapshot.train.card?.id).toBe('next');
    // The refresh happens once: the visit after it is a fresh one again.
    t.controller.stop();
    t.controller.start();
    await settle();
    expect(t.gateway.count('bootstrap')).toBe(2);
  });

  it('a reply that lands after the area is shown again reloads after the running bootstrap', async () => {
    const t = await entered();
    const grade = t.gateway.hold('grade');
    const pending = t.state.grade('a', 'remember');
    t.controller.stop();
    t.advance(30_000);
    const boot = t.gateway.hold('bootstrap');
    t.controller.start();
    expect(t.gateway.count('bootstrap')).toBe(2);
    grade.resolve(studyReply());
    await pending;
    expect(t.gateway.count('bootstrap')).toBe(2);
    boot.resolve(studyReply({ train: { active: 1, card: trainingCard('graded'), due: 1 } }));
    await settle();
    await settle();
    expect(t.gateway.count('bootstrap')).toBe(3);
    expect(t.state.snapshot.train.card).toBeNull();
  });

  it('a dropped change reloads the loaded dictionary too', async () => {
    const t = await entered();
    await t.state.searchCards('q', '');
    const held = t.gateway.hold('deleteCard');
    const pending = t.state.deleteCard('c0');
    t.controller.stop();
    held.resolve(studyReply());
    await pending;
    t.controller.start();
    await settle();
    expect(t.gateway.count('listCards')).toBe(2);
    expect(t.state.search).toEqual({ q: 'q', theme: '' });
  });
});

describe('activity log', () => {
  it('keeps the newest 20, and clearing removes the key', async () => {
    const t = await entered();
    for (let i = 1; i <= 21; i++) {
      t.advance(1);
      t.gateway.fail('bootstrap', `failure ${i}`);
      await t.state.refresh(true);
    }
    const logs = t.state.snapshot.logs;
    expect(logs).toHaveLength(20);
    expect(logs[0].message).toBe('failure 21');
    expect(logs[19].message).toBe('failure 2');
    t.state.clearLogs();
    expect(t.state.snapshot.logs).toEqual([]);
    expect(t.storage.getItem(logKey(OWNER))).toBeNull();
  });

  it('cuts a long message to 2,000 characters and survives a storage that refuses writes', async () => {
    const storage = new MemoryStorage();
    storage.failWrites = true;
    const t = setup(storage);
    t.gateway.fail('bootstrap', 'x'.repeat(2_500));
    t.controller.configure(OWNER);
    t.controller.start();
    await settle();
    expect(t.state.snapshot.logs[0].message).toHaveLength(2_000);
  });

  it('loads the stored log of the owner at configure', () => {
    const storage = new MemoryStorage({ [logKey(OWNER)]: JSON.stringify([{ at: 5, message: 'm', operation: 'o' }]) });
    const t = setup(storage);
    t.controller.configure(OWNER);
    expect(t.state.snapshot.logs).toEqual([{ at: 5, message: 'm', operation: 'o' }]);
    t.controller.configure(null);
    expect(t.state.snapshot.logs).toEqual([]);
  });
});
