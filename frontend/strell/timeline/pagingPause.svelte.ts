// After an older page brought nothing (its request failed, or the nodes are out of reach), the
// list does not ask again at once: a failure can come back within the same tick, and asking
// again as each one arrives would hammer the nodes and starve the page. It waits for the
// user's scroll, a refresh, or a back-off that doubles up to a minute.

export const FIRST_BACKOFF_MS = 2_000;
export const LAST_BACKOFF_MS = 60_000;
/** A scroll right after the failure (the user still moving the list) does not count as asking again. */
export const SCROLL_RETRY_MS = 1_000;

export interface PauseClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: PauseClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class PagingPause {
  #paused = $state(false);
  #backoff = FIRST_BACKOFF_MS;
  #pausedAt = 0;
  #timer: unknown = null;
  readonly #clock: PauseClock;

  constructor(clock: PauseClock = realClock) {
    this.#clock = clock;
  }

  get paused(): boolean {
    return this.#paused;
  }

  /** An older page brought no posts: wait before the next one. */
  failed(): void {
    this.#stopTimer();
    this.#paused = true;
    this.#pausedAt = this.#clock.now();
    const wait = this.#backoff;
    this.#backoff = Math.min(LAST_BACKOFF_MS, this.#backoff * 2);
    this.#timer = this.#clock.setTimeout(() => {
      this.#timer = null;
      this.#paused = false;
    }, wait);
  }

  /** An older page brought posts: the next failure waits the shortest time again. */
  succeeded(): void {
    this.#backoff = FIRST_BACKOFF_MS;
  }

  /** The user scrolled the list. */
  scrolled(): void {
    if (this.#paused && this.#clock.now() - this.#pausedAt >= SCROLL_RETRY_MS) this.#resume();
  }

  /** A refresh started: once it ends, paging may try again at once. */
  refreshed(): void {
    this.#backoff = FIRST_BACKOFF_MS;
    if (this.#paused) this.#resume();
  }

  dispose(): void {
    this.#stopTimer();
  }

  #resume(): void {
    this.#stopTimer();
    this.#paused = false;
  }

  #stopTimer(): void {
    if (this.#timer !== null) this.#clock.clearTimeout(this.#timer);
    this.#timer = null;
  }
}
