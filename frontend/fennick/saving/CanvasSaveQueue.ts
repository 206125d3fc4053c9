// A latest-value write queue: one write at a time, a newer value replaces the one waiting
// and answers its callers, and a value equal to one already on its way joins it.

export type ErrorHandler = (error: unknown) => void;

interface Waiter {
  resolve: () => void;
  reject: (error: unknown) => void;
}

interface Item<T> {
  value: T;
  waiters: Waiter[];
  handlers: ErrorHandler[];
}

export class CanvasSaveQueue<T> {
  readonly #writer: (value: T) => Promise<void>;
  readonly #equals: (a: T, b: T) => boolean;
  readonly #onIdle: () => void;
  #active: Item<T> | null = null;
  #pending: Item<T> | null = null;
  #running: Promise<void> | null = null;

  constructor(writer: (value: T) => Promise<void>, equals: (a: T, b: T) => boolean, onIdle: () => void = () => {}) {
    this.#writer = writer;
    this.#equals = equals;
    this.#onIdle = onIdle;
  }

  get hasActive(): boolean {
    return this.#active !== null;
  }

  get hasPending(): boolean {
    return this.#pending !== null;
  }

  get hasWork(): boolean {
    return this.#active !== null || this.#pending !== null || this.#running !== null;
  }

  enqueue(value: T, onError?: ErrorHandler): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const waiter = { resolve, reject };
      const join = (item: Item<T>) => {
        item.waiters.push(waiter);
        if (onError) item.handlers.push(onError);
      };
      if (this.#active && this.#equals(this.#active.value, value)) join(this.#active);
      else if (this.#pending && this.#equals(this.#pending.value, value)) join(this.#pending);
      else {
        const replaced = this.#pending;
        this.#pending = {
          value,
          waiters: [...(replaced?.waiters ?? []), waiter],
          handlers: [...(replaced?.handlers ?? []), ...(onError ? [onError] : [])],
        };
      }
      this.#start();
    });
  }

  cancelPending(error: unknown): void {
    const item = this.#pending;
    this.#pending = null;
    for (const waiter of item?.waiters ?? []) waiter.reject(error);
  }

  drain(): Promise<void> {
    return this.#running ?? Promise.resolve();
  }

  #start(): void {
    // The loop always reaches its first await (there is a pending item), so the field is
    // set before the loop can clear it.
    if (!this.#running) this.#running = this.#loop();
  }

  async #loop(): Promise<void> {
    try {
      while (this.#pending) {
        const item = this.#pending;
        this.#pending = null;
        this.#active = item;
        try {
          await this.#writer(item.value);
          for (const waiter of item.waiters) waiter.resolve();
        } catch (error) {
          for (const handler of item.handlers) {
            try {
              handler(error);
            } catch {
              // One handler's failure must not keep the others or the callers from hearing.
            }
          }
          for (const waiter of item.waiters) waiter.reject(error);
        } finally {
          this.#active = null;
        }
      }
    } finally {
      this.#running = null;
    }
    if (this.#pending) this.#start();
    else {
      try {
        this.#onIdle();
      } catch {
        // The idle callback only tidies up.
      }
    }
  }
}
