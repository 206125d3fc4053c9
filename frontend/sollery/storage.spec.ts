import { describe, expect, it, vi } from 'vitest';
import type { SarnetBootstrap } from '../sarnet/SarnetGateway.ts';
import { PUBLIC_STORAGE_UNAVAILABLE, PublicStorageState } from './PublicStorageState.ts';
import { fillPercent, SARNET_STORAGE_UNAVAILABLE, SarnetStorageLoader, sarnetPublicStorage } from './sarnetStorage.svelte.ts';

describe('storage sizes of the settings page', () => {
  it.each([
    { used: 5, limit: 0, percent: 100 },
    { used: 250, limit: 1000, percent: 25 },
    { used: 536_870_912, limit: 1_073_741_824, percent: 50 },
    { used: 2000, limit: 1000, percent: 100 },
  ])('fills $used of $limit to $percent %', ({ used, limit, percent }) => {
    expect(fillPercent(used, limit)).toBe(percent);
  });
});

const option = { alreadyCreated: false, available: true, limitBytes: 1_000_000_000 };
const bootstrap = (spaces: SarnetBootstrap['spaces']): SarnetBootstrap => ({ spaces, privateNodes: [], publicOption: option });

describe('Sarnet public storage', () => {
  it.each([
    {
      name: 'an owned public space',
      spaces: [
        { id: 'a', name: 'Joined', role: 'member', storage: { kind: 'public' as const, limitBytes: 5, usedBytes: 4 } },
        { id: 'b', name: 'Mine', role: 'owner', storage: { kind: 'public' as const, limitBytes: 900, usedBytes: 300 } },
      ],
      expected: { allocated: true, limitBytes: 900, usedBytes: 300 },
    },
    {
      name: 'only a private space of its own',
      spaces: [{ id: 'c', name: 'Home', role: 'owner', storage: { kind: 'private' as const, limitBytes: 7, usedBytes: 1 } }],
      expected: { allocated: false, limitBytes: 1_000_000_000, usedBytes: 0 },
    },
    { name: 'no space', spaces: [], expected: { allocated: false, limitBytes: 1_000_000_000, usedBytes: 0 } },
  ])('$name', ({ spaces, expected }) => {
    expect(sarnetPublicStorage(bootstrap(spaces))).toEqual(expected);
  });

  it.each([
    { failure: 'Sarnet service is unavailable.', text: SARNET_STORAGE_UNAVAILABLE },
    { failure: new Error('Spaces are resting.'), text: 'Spaces are resting.' },
  ])('a failed bootstrap ($failure) reads "$text"', async ({ failure, text }) => {
    const loader = new SarnetStorageLoader(() => Promise.reject(failure));
    await loader.load();
    expect([loader.value, loader.error, loader.loading]).toEqual([null, text, false]);
  });

  it('drops a reply that arrives after sign-out', async () => {
    let answer!: (reply: SarnetBootstrap) => void;
    const loader = new SarnetStorageLoader(() => new Promise((resolve) => (answer = resolve)));
    const pending = loader.load();
    loader.reset();
    answer(bootstrap([]));
    await pending;
    expect(loader.value).toBeNull();
  });
});

describe('PublicStorageState', () => {
  const figures = { usedBytes: 10, limitBytes: 100, reservedBytes: 0 };

  it('asks again only after 15 s unless forced, and shares a running refresh', async () => {
    let now = 1_000_000;
    const fetch = vi.fn(async () => figures);
    const state = new PublicStorageState(fetch, () => now);
    await Promise.all([state.refresh(), state.refresh(true)]);
    expect(fetch).toHaveBeenCalledTimes(1);
    now += 14_999;
    await state.refresh();
    expect(fetch).toHaveBeenCalledTimes(1);
    await state.refresh(true);
    expect(fetch).toHaveBeenCalledTimes(2);
    now += 15_000;
    await state.refresh();
    expect(fetch).toHaveBeenCalledTimes(3);
    expect(state.snapshot).toEqual({ phase: 'ready', storage: figures, error: null });
  });

  it.each([
    { failure: 'Authentication is required.', text: 'Authentication is required.' },
    { failure: new Error('Nodes are resting.'), text: 'Nodes are resting.' },
    { failure: null, text: PUBLIC_STORAGE_UNAVAILABLE },
  ])('a failure $failure reads "$text" and keeps the earlier summary', async ({ failure, text }) => {
    let fail = false;
    const state = new PublicStorageState(async () => {
      if (fail) throw failure;
      return figures;
    });
    await state.refresh();
    fail = true;
    await state.refresh(true);
    expect(state.snapshot).toEqual({ phase: 'error', storage: figures, error: text });
    // The next load shows no stale sentence while it runs.
    fail = false;
    const again = state.refresh(true);
    expect(state.snapshot).toEqual({ phase: 'loading', storage: figures, error: null });
    await again;
  });

  it('drops a summary that arrives after leaving or reset', async () => {
    let answer!: (f: typeof figures) => void;
    const state = new PublicStorageState(() => new Promise((resolve) => (answer = resolve)));
    const pending = state.refresh();
    state.exit();
    answer(figures);
    await pending;
    expect(state.snapshot.phase).toBe('idle');
    const again = state.refresh();
    state.reset();
    answer(figures);
    await again;
    expect(state.snapshot).toEqual({ phase: 'idle', storage: null, error: null });
  });
});
