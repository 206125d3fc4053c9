// The separate public allowance of the user's Sarnet space, read from the spaces bootstrap.
import { failureText } from '../lib/failureText.ts';
import type { SarnetBootstrap } from '../sarnet/SarnetGateway.ts';

export const SARNET_STORAGE_UNAVAILABLE = 'Sarnet storage is unavailable.';

export interface SarnetPublicStorage {
  allocated: boolean;
  limitBytes: number;
  usedBytes: number;
}

export function sarnetPublicStorage(reply: SarnetBootstrap): SarnetPublicStorage {
  const owned = reply.spaces.find((space) => space.role === 'owner' && space.storage?.kind === 'public');
  if (owned?.storage) return { allocated: true, limitBytes: owned.storage.limitBytes, usedBytes: owned.storage.usedBytes };
  return { allocated: false, limitBytes: reply.publicOption?.limitBytes ?? 0, usedBytes: 0 };
}

/** Loads are shared while one runs and numbered; sign-out drops what is on its way. */
export class SarnetStorageLoader {
  #value = $state.raw<SarnetPublicStorage | null>(null);
  #loading = $state(false);
  #error = $state<string | null>(null);
  #number = 0;
  #running: Promise<void> | null = null;
  readonly #bootstrap: () => Promise<SarnetBootstrap>;

  constructor(bootstrap: () => Promise<SarnetBootstrap>) {
    this.#bootstrap = bootstrap;
  }

  get value(): SarnetPublicStorage | null {
    return this.#value;
  }
  get loading(): boolean {
    return this.#loading;
  }
  get error(): string | null {
    return this.#error;
  }

  load(): Promise<void> {
    if (this.#running) return this.#running;
    const number = ++this.#number;
    this.#loading = true;
    this.#error = null;
    const run = (async () => {
      try {
        const reply = await this.#bootstrap();
        if (number === this.#number) this.#value = sarnetPublicStorage(reply);
      } catch (failure) {
        if (number !== this.#number) return;
        this.#value = null;
        this.#error = failureText(failure, SARNET_STORAGE_UNAVAILABLE, 'message');
      } finally {
        if (number === this.#number) {
          this.#loading = false;
          this.#running = null;
        }
      }
    })();
    this.#running = run;
    return run;
  }

  reset(): void {
    this.#number += 1;
    this.#running = null;
    this.#value = null;
    this.#loading = false;
    this.#error = null;
  }
}

export function fillPercent(used: number, limit: number): number {
  return Math.min(100, (used / Math.max(1, limit)) * 100);
}
