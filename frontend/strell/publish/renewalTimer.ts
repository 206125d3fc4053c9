// Keeps one public storage reservation alive while its post is being uploaded: renewed two
// minutes before it lapses, retried every ten seconds while it still holds, silent after.
export const RENEW_LEAD_MS = 120_000;
export const SHORTEST_RENEW_DELAY_MS = 1_000;
export const RENEW_RETRY_MS = 10_000;

export type Renew = (reservationId: string) => Promise<unknown>;

function expiry_of(reply: unknown): number | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const value = (reply as { expiresAt?: unknown }).expiresAt;
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export class RenewalTimer {
  readonly #reservationId: string;
  readonly #renew: Renew;
  readonly #now: () => number;
  #expiresAt: number;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #chain: Promise<void> = Promise.resolve();
  #stopped = false;

  constructor(reservationId: string, expiresAt: number, renew: Renew, now: () => number = Date.now) {
    this.#reservationId = reservationId;
    this.#expiresAt = expiresAt;
    this.#renew = renew;
    this.#now = now;
  }

  start(): void {
    this.#schedule(null);
  }

  #schedule(delay: number | null): void {
    if (this.#stopped) return;
    const wanted = delay ?? this.#expiresAt * 1_000 - this.#now() - RENEW_LEAD_MS;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.#chain = this.#chain.then(() => this.#renewOnce());
    }, Math.max(SHORTEST_RENEW_DELAY_MS, Number.isFinite(wanted) ? wanted : 0));
  }

  async #renewOnce(): Promise<void> {
    if (this.#stopped) return;
    try {
      const reply = await this.#renew(this.#reservationId);
      const expiry = expiry_of(reply);
      if (expiry !== null) this.#expiresAt = expiry;
      this.#schedule(null);
    } catch {
      if (this.#now() < this.#expiresAt * 1_000) this.#schedule(RENEW_RETRY_MS);
    }
  }

  /** Stops renewing and settles once a renewal in flight has finished. */
  async stop(): Promise<void> {
    this.#stopped = true;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    await this.#chain;
  }
}
