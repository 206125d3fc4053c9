import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { TamselController } from './TamselController.ts';
import { COPIED_MS, deleteLabel, SEARCH_DEBOUNCE_MS, TamselView } from './TamselView.svelte.ts';
import { card, FakeTamselGateway, studyReply, trainingCard } from './testing/fakeGateway.ts';

const OWNER = 'AbCdEfGhIjKlMnOpQrStUv';

async function shown(clipboard?: { writeText(text: string): Promise<void> }) {
  const gateway = new FakeTamselGateway();
  gateway.defaults.bootstrap = async () => studyReply({ train: { active: 2, card: trainingCard('a'), due: 2 } });
  gateway.defaults.listCards = async () => ({ cards: [card('a'), card('b', { article: 'der' }), card('c')], nextOffset: null });
  const controller = new TamselController(gateway, { storage: new MemoryStorage() });
  controller.configure(OWNER);
  controller.start();
  const view = new TamselView(controller, () => clipboard);
  const disconnect = view.connect();
  await vi.advanceTimersByTimeAsync(0);
  return { gateway, controller, view, disconnect };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('training view', () => {
  it('hides the answer after a grade that changed something, and keeps it after a failed one', async () => {
    const t = await shown();
    t.view.reveal();
    t.gateway.fail('grade', 'Card not found.');
    await t.view.grade('remember');
    expect(t.view.revealed).toBe(true);
    expect(t.view.reactions).toBe(0);
    t.gateway.queue('grade', async () => studyReply({ train: { active: 2, card: trainingCard('b'), due: 1 } }));
    await t.view.grade('forgot');
    expect(t.view.revealed).toBe(false);
    expect([t.view.lastReaction, t.view.reactions]).toEqual(['forgot', 1]);
    expect(t.gateway.argsOf('grade').at(-1)).toEqual(['a', 'forgot']);
  });

  it('the revealed state belongs to one card', async () => {
    const t = await shown();
    t.view.reveal();
    t.gateway.queue('bootstrap', async () => studyReply({ train: { active: 1, card: trainingCard('z'), due: 1 } }));
    await t.controller.state.refresh(true);
    expect(t.view.revealed).toBe(false);
  });
});

describe('dictionary view', () => {
  it('searches once, 280 ms after the last keystroke, and not after the view closes', async () => {
    const t = await shown();
    t.view.selectTab('dictionary');
    await vi.advanceTimersByTimeAsync(0);
    for (const text of ['h', 'ha', 'hau']) {
      t.view.typeSearch(text);
      await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1);
    }
    expect(t.gateway.count('listCards')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.gateway.argsOf('listCards').at(-1)![0]).toMatchObject({ q: 'hau' });
    t.view.typeSearch('haus');
    t.disconnect();
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(t.gateway.count('listCards')).toBe(2);
  });

  it('leaving the Dictionary drops a search still waiting', async () => {
    const t = await shown();
    t.view.selectTab('dictionary');
    await vi.advanceTimersByTimeAsync(0);
    t.view.typeSearch('haus');
    t.view.selectTab('progress');
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS);
    expect(t.gateway.count('listCards')).toBe(1);
  });

  it('cuts the search text at 64 characters', async () => {
    const t = await shown();
    t.view.typeSearch('x'.repeat(70));
    expect(t.view.searchText).toHaveLength(64);
  });

  it('keeps the selection to cards still listed and asks once for several', async () => {
    const t = await shown();
    t.view.selectTab('dictionary');
    await vi.advanceTimersByTimeAsync(0);
    t.view.toggleSelect('a');
    t.view.toggleSelect('b');
    t.view.toggleSelect('gone');
    expect(t.view.selected).toEqual(['a', 'b']);
    t.view.askDelete(t.view.selected);
    expect(t.view.pendingDelete).toEqual({ ids: ['a', 'b'], label: '2 selected cards' });
    await t.view.confirmDelete();
    expect(t.gateway.argsOf('deleteCards')).toEqual([[['a', 'b']]]);
    expect(t.view.pendingDelete).toBeNull();
    expect(t.view.selected).toEqual([]);
  });

  it.each([
    { cards: [card('x', { article: 'die', german: 'Katze' })], expected: 'die Katze' },
    { cards: [card('x', { german: 'laufen' })], expected: 'laufen' },
    { cards: [card('x'), card('y'), card('z')], expected: '3 selected cards' },
  ])('the delete label of $expected', ({ cards, expected }) => {
    expect(deleteLabel(cards)).toBe(expected);
  });
});

describe('card editor', () => {
  it('a saved new card clears the form and opens Train; an edited one returns to the Dictionary', async () => {
    const t = await shown();
    t.view.selectTab('add');
    t.view.form.german = 'Haus';
    t.view.form.translation = 'house';
    await t.view.submitCard();
    expect([t.view.tab, t.view.form.german]).toEqual(['train', '']);
    t.view.edit(card('a'));
    t.view.form.note = 'n';
    await t.view.submitCard();
    expect([t.view.tab, t.view.editing]).toEqual(['dictionary', null]);
    expect(t.gateway.argsOf('updateCard')[0][0]).toBe('a');
  });

  it('stays with the error line when the words are missing', async () => {
    const t = await shown();
    t.view.selectTab('add');
    await t.view.submitCard();
    expect(t.view.formError).toBe('German and translation are required.');
    expect(t.gateway.count('createCard')).toBe(0);
  });
});

describe('copy log', () => {
  it('shows "Copied" for 1,800 ms after the clipboard took the text', async () => {
    const written: string[] = [];
    const t = await shown({ writeText: async (text) => void written.push(text) });
    t.gateway.fail('bootstrap', 'down');
    await t.controller.state.refresh(true);
    await t.view.copyLog();
    expect(written[0]).toMatch(/^\[.*Z\] bootstrap: down$/);
    expect(t.view.copied).toBe(true);
    await vi.advanceTimersByTimeAsync(COPIED_MS - 1);
    expect(t.view.copied).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.view.copied).toBe(false);
  });

  it('a refused clipboard shows no "Copied"', async () => {
    const t = await shown({ writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')) });
    t.gateway.fail('bootstrap', 'down');
    await t.controller.state.refresh(true);
    await t.view.copyLog();
    expect([t.view.copied, t.view.copying]).toEqual([false, false]);
  });
});
