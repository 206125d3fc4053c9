import { describe, expect, it, vi } from 'vitest';
import { AppearanceState } from './AppearanceState.ts';
import {
  APPEARANCE_KEY,
  AppearanceStore,
  LEGACY_APPEARANCE_KEY,
  normalizeTextScale,
  type AppearancePage,
} from './AppearanceStore.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';

function fakePage(entries: Record<string, string> = {}) {
  const storage = new MemoryStorage(entries);
  const attributes = new Map<string, string>();
  const properties = new Map<string, string>();
  const meta = new Map<string, string>();
  const frames: (() => void)[] = [];
  const events: Event[] = [];
  const page: AppearancePage = {
    storage: () => storage,
    root: () =>
      ({
        setAttribute: (k: string, v: string) => attributes.set(k, v),
        style: { setProperty: (k: string, v: string) => properties.set(k, v) },
      }) as unknown as HTMLElement,
    themeMeta: () => ({ setAttribute: (k: string, v: string) => meta.set(k, v) }) as unknown as HTMLMetaElement,
    nextFrame: (cb) => frames.push(cb),
    dispatch: (e) => events.push(e),
  };
  return { page, storage, attributes, properties, meta, frames, events };
}

describe('normalizeTextScale', () => {
  it.each([
    [2, 1.5],
    [1.62, 1.5],
    [1.02, 1],
    [1.03, 1.05],
    [1.2, 1.2],
    [0.5, 0.9],
    ['1.2', 1],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
  ])('%j becomes %j', (input, expected) => {
    expect(normalizeTextScale(input)).toBe(expected);
  });
});

describe('AppearanceStore.load', () => {
  const stored = (v: unknown) => JSON.stringify(v);
  it.each([
    { case: 'nothing stored', entries: {}, expected: { scale: 1, textScale: 1, theme: 'light' } },
    { case: 'a valid value', entries: { [APPEARANCE_KEY]: stored({ scale: 1.1, textScale: 1.05, theme: 'dark' }) }, expected: { scale: 1.1, textScale: 1.05, theme: 'dark' } },
    { case: 'an inexact scale', entries: { [APPEARANCE_KEY]: stored({ scale: 1.15, textScale: 1, theme: 'dark' }) }, expected: { scale: 1, textScale: 1, theme: 'light' } },
    { case: 'a text scale of 2', entries: { [APPEARANCE_KEY]: stored({ scale: 1, textScale: 2, theme: 'dark' }) }, expected: { scale: 1, textScale: 1.5, theme: 'dark' } },
    { case: 'a text scale as text', entries: { [APPEARANCE_KEY]: stored({ scale: 1, textScale: 'big', theme: 'dark' }) }, expected: { scale: 1, textScale: 1, theme: 'dark' } },
    { case: 'unparsable text', entries: { [APPEARANCE_KEY]: '{' }, expected: { scale: 1, textScale: 1, theme: 'light' } },
    { case: 'an unknown theme', entries: { [APPEARANCE_KEY]: stored({ scale: 1, textScale: 1, theme: 'blue' }) }, expected: { scale: 1, textScale: 1, theme: 'light' } },
  ])('$case', ({ entries, expected }) => {
    expect(new AppearanceStore(fakePage(entries as Record<string, string>).page).load()).toEqual(expected);
  });

  it('moves a valid legacy value once and leaves an invalid one alone', () => {
    const legacy = JSON.stringify({ scale: 1.2, textScale: 1, theme: 'dark' });
    const valid = fakePage({ [LEGACY_APPEARANCE_KEY]: legacy });
    expect(new AppearanceStore(valid.page).load().theme).toBe('dark');
    expect([...valid.storage.items]).toEqual([[APPEARANCE_KEY, legacy]]);

    const invalid = fakePage({ [LEGACY_APPEARANCE_KEY]: '{"scale":3}' });
    new AppearanceStore(invalid.page).load();
    expect([...invalid.storage.items]).toEqual([[LEGACY_APPEARANCE_KEY, '{"scale":3}']]);
  });

  it('gives the defaults when local storage throws on access', () => {
    const { page } = fakePage();
    page.storage = () => {
      throw new Error('denied');
    };
    expect(new AppearanceStore(page).load()).toEqual({ scale: 1, textScale: 1, theme: 'light' });
  });
});

describe('AppearanceState', () => {
  function started(entries: Record<string, string> = {}) {
    const fake = fakePage(entries);
    const state = new AppearanceState(new AppearanceStore(fake.page));
    state.enter();
    fake.frames.splice(0).forEach((f) => f());
    fake.events.length = 0;
    return { ...fake, state };
  }

  it('replaces an invalid stored value by the defaults at start', () => {
    const { storage } = started({ [APPEARANCE_KEY]: '{"scale":1.15,"textScale":1,"theme":"dark"}' });
    expect(storage.getItem(APPEARANCE_KEY)).toBe('{"scale":1,"textScale":1,"theme":"light"}');
  });

  it('applies 120% and announces the text layout one frame later', () => {
    const { state, attributes, properties, frames, events, storage } = started();
    state.setScale(1.2);
    expect(properties.get('--app-scale')).toBe('1.2');
    expect(attributes.get('data-scale-mode')).toBe('css');
    expect(events).toEqual([]);
    frames.splice(0).forEach((f) => f());
    expect(events.map((e) => [e.type, (e as CustomEvent).detail])).toEqual([
      ['quorlen:text-layout-changed', { elementId: '*' }],
    ]);
    expect(storage.getItem(APPEARANCE_KEY)).toBe('{"scale":1.2,"textScale":1,"theme":"light"}');
  });

  it('asks the desktop shell to zoom the page, and zooms by the style sheet where it refuses', async () => {
    const { state, attributes, properties, page, storage } = started();
    const asked: number[] = [];
    let refuse = false;
    page.pageZoom = () => async (level) => {
      asked.push(level);
      if (refuse && level !== 1) throw 'refused';
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    state.setScale(1.4);
    await vi.waitFor(() => expect(attributes.get('data-scale-mode')).toBe('page'));
    expect(properties.get('--app-scale')).toBe('1.4');
    await vi.waitFor(() => expect(storage.getItem(APPEARANCE_KEY)).toBe('{"scale":1.4,"textScale":1,"theme":"light"}'));

    refuse = true;
    state.setScale(1.2);
    await vi.waitFor(() => expect(attributes.get('data-scale-mode')).toBe('css'));
    // The shell's own zoom is put back to 1, so the style sheet's zoom is the only one.
    expect(asked).toEqual([1.4, 1.2, 1]);
    expect(properties.get('--app-scale')).toBe('1.2');
  });

  it('stores nothing when the chosen value is already in force', () => {
    const { state, storage, frames } = started();
    storage.items.clear();
    state.setTheme('light');
    state.reset();
    expect(storage.items.size).toBe(0);
    expect(frames).toEqual([]);
  });

  it('applies the dark theme to the root and the theme colour', () => {
    const { state, attributes, meta, properties } = started();
    state.setTheme('dark');
    state.setTextScale(1.2);
    expect(attributes.get('data-theme')).toBe('dark');
    expect(meta.get('content')).toBe('#111815');
    expect(properties.get('--text-scale')).toBe('1.2');
  });

  it('resets to the defaults', () => {
    const { state, storage } = started({ [APPEARANCE_KEY]: '{"scale":1.3,"textScale":1.1,"theme":"dark"}' });
    state.reset();
    expect(storage.getItem(APPEARANCE_KEY)).toBe('{"scale":1,"textScale":1,"theme":"light"}');
  });

  it('reports a failed save and keeps the chosen values', async () => {
    const { state, storage } = started();
    storage.failWrites = true;
    state.setTheme('dark');
    await vi.waitFor(() => expect(state.snapshot.error).toBe('Appearance settings could not be applied.'));
    expect(state.snapshot.theme).toBe('dark');
    storage.failWrites = false;
    state.setTheme('light');
    expect(state.snapshot.error).toBeNull();
  });
});
