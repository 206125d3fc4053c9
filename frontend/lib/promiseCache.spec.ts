import { describe, expect, it, vi } from 'vitest';
import { PromiseCache } from './promiseCache.ts';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('the per-key promise cache', () => {
  it('shares one pending opening and keeps what opened', async () => {
    const cache = new PromiseCache<string>();
    const first = deferred<string>();
    const open = vi.fn(() => first.promise);
    const a = cache.get('n1', open);
    const b = cache.get('n1', open);
    first.resolve('c1');
    expect(await Promise.all([a, b, cache.get('n1', open)])).toEqual(['c1', 'c1', 'c1']);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed opening, so the next caller opens afresh', async () => {
    const cache = new PromiseCache<string>();
    await expect(cache.get('n1', () => Promise.reject(new Error('Offline.')))).rejects.toThrow('Offline.');
    expect(cache.size).toBe(0);
    expect(await cache.get('n1', async () => 'c2')).toBe('c2');
  });

  it('keeps a newer opening when an older one, dropped meanwhile, fails', async () => {
    const cache = new PromiseCache<string>();
    const old = deferred<string>();
    const stale = cache.get('n1', () => old.promise);
    cache.drop('n1');
    const fresh = cache.get('n1', async () => 'c2');
    old.reject(new Error('Offline.'));
    await expect(stale).rejects.toThrow('Offline.');
    expect(await fresh).toBe('c2');
    expect(cache.size).toBe(1);
  });

  it.each([
    { name: 'a usable value is kept', held: () => Promise.resolve('open'), usable: true, opens: 0, value: 'open' },
    { name: 'a closed value is opened anew', held: () => Promise.resolve('open'), usable: false, opens: 1, value: 'new' },
    { name: 'a failed opening is opened anew', held: () => Promise.reject(new Error('Offline.')), usable: true, opens: 1, value: 'new' },
  ])('$name', async ({ held, usable, opens, value }) => {
    const cache = new PromiseCache<string>();
    await cache.get('n1', held).catch(() => undefined);
    const open = vi.fn(async () => 'new');
    expect(await cache.getUsable('n1', open, (v) => v !== 'open' || usable)).toBe(value);
    expect(open).toHaveBeenCalledTimes(opens);
  });

  it('drops and clears on demand', async () => {
    const cache = new PromiseCache<string>();
    void cache.get('a', async () => 'a');
    void cache.get('b', async () => 'b');
    cache.drop('a');
    expect(cache.size).toBe(1);
    cache.clear();
    expect(cache.size).toBe(0);
  });
});
