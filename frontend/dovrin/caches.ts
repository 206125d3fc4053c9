// The gateway's two small caches: one pending load per key, and each node's access record
// for a short while.
import type { NodeAccess } from './access.ts';

export class SingleFlight {
  readonly #pending = new Map<string, Promise<unknown>>();

  get<T>(key: string, load: () => Promise<T>): Promise<T> {
    const held = this.#pending.get(key);
    if (held) return held as Promise<T>;
    let result: Promise<T>;
    try {
      result = load();
    } catch (failure) {
      result = Promise.reject(failure);
    }
    const settle = () => {
      if (this.#pending.get(key) === result) this.#pending.delete(key);
    };
    result.then(settle, settle);
    this.#pending.set(key, result);
    return result;
  }

  /** Later calls start new loads; loads under way still answer their callers. */
  clear(): void {
    this.#pending.clear();
  }
}

export const ACCESS_TTL_MS = 15_000;
/** A cached ticket must have this long left to run when it is handed out. */
export const ACCESS_EXPIRY_MARGIN_MS = 30_000;

export class AccessCache {
  readonly ttlMilliseconds: number;
  readonly #entries = new Map<string, { access: NodeAccess; expiresAt: number }>();
  readonly #generations = new Map<string, number>();
  #generation = 0;
  #loads = new SingleFlight();

  constructor(ttlMilliseconds = ACCESS_TTL_MS) {
    this.ttlMilliseconds = ttlMilliseconds;
  }

  get(nodeId: string, load: () => Promise<NodeAccess>, force = false): Promise<NodeAccess> {
    const generation = this.#generation;
    const nodeGeneration = this.#generations.get(nodeId) ?? 0;
    const key = `access:${nodeId}:${force ? 'force' : 'normal'}`;
    return this.#loads.get(key, async () => {
      const entry = this.#entries.get(nodeId);
      if (!force && entry && entry.expiresAt > Date.now()) return entry.access;
      const access = await load();
      const now = Date.now();
      const until = Math.min(now + this.ttlMilliseconds, access.expiresAt * 1000 - ACCESS_EXPIRY_MARGIN_MS);
      // A load that overlapped an invalidation or a sign-out must not put back what was dropped.
      if (generation === this.#generation && nodeGeneration === (this.#generations.get(nodeId) ?? 0)) {
        if (until > now) this.#entries.set(nodeId, { access, expiresAt: until });
        else this.#entries.delete(nodeId);
      }
      return access;
    });
  }

  invalidate(nodeId: string): void {
    this.#generations.set(nodeId, (this.#generations.get(nodeId) ?? 0) + 1);
    this.#entries.delete(nodeId);
  }

  clear(): void {
    this.#generation += 1;
    this.#generations.clear();
    this.#entries.clear();
    this.#loads = new SingleFlight();
  }
}
