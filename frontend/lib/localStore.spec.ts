import { describe, expect, it } from 'vitest';
import { reachStorage, readJson, readText, removeKey, writeJson, writeText } from './localStore.ts';

class MemoryStorage {
  readonly items = new Map<string, string>();
  constructor(readonly refuse: { read?: boolean; write?: boolean } = {}) {}
  getItem(key: string): string | null {
    if (this.refuse.read) throw new DOMException('The operation is insecure.', 'SecurityError');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.refuse.write) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    if (this.refuse.write) throw new DOMException('The operation is insecure.', 'SecurityError');
    this.items.delete(key);
  }
}

describe('local storage', () => {
  it.each([
    { name: 'a stored record', stored: '{"volume":0.5}', text: '{"volume":0.5}', json: { volume: 0.5 } },
    { name: 'a stored null', stored: 'null', text: 'null', json: null },
    { name: 'text that is no JSON', stored: '{"volume":', text: '{"volume":', json: undefined },
    { name: 'nothing stored', stored: null, text: null, json: undefined },
  ])('reads $name', ({ stored, text, json }) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.items.set('k', stored);
    expect([readText(storage, 'k'), readJson(storage, 'k')]).toEqual([text, json]);
  });

  it('reads nothing from a refusing or missing storage', () => {
    const denied = () => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    };
    expect([reachStorage(denied), reachStorage(() => null)]).toEqual([undefined, undefined]);
    expect([readText(new MemoryStorage({ read: true }), 'k'), readJson(new MemoryStorage({ read: true }), 'k')]).toEqual([null, undefined]);
    expect([readText(undefined, 'k'), readJson(null, 'k')]).toEqual([null, undefined]);
  });

  it('writes and removes, and says false where a full or missing storage refuses', () => {
    const storage = new MemoryStorage();
    expect([writeJson(storage, 'k', { a: 1 }), writeText(storage, 't', 'x')]).toEqual([true, true]);
    expect([...storage.items]).toEqual([['k', '{"a":1}'], ['t', 'x']]);
    expect(removeKey(storage, 'k')).toBe(true);
    expect(storage.items.has('k')).toBe(false);
    const full = new MemoryStorage({ write: true });
    expect([writeJson(full, 'k', 1), writeText(full, 'k', 'x'), removeKey(full, 'k')]).toEqual([false, false, false]);
    expect([writeText(undefined, 'k', 'x'), writeJson(null, 'k', 1), removeKey(undefined, 'k')]).toEqual([false, false, false]);
  });
});
