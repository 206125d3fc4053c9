// Typing in a text block is saved a moment after the last input, one timer per block; a block
// whose edit ends, or a workspace that is left, has its waiting save made at once.
export const TEXT_SAVE_DELAY_MS = 350;

export type TextSave = (ws: string, id: string, html: string) => void;

export class TextSaveTimers {
  readonly #schedule: (callback: () => void, ms: number) => unknown;
  readonly #cancel: (handle: unknown) => void;
  readonly #save: TextSave;
  readonly #timers = new Map<string, { handle: unknown; ws: string; html: string }>();

  constructor(schedule: (callback: () => void, ms: number) => unknown, cancel: (handle: unknown) => void, save: TextSave) {
    this.#schedule = schedule;
    this.#cancel = cancel;
    this.#save = save;
  }

  /** Restarts the block's delay with its latest HTML. */
  input(ws: string, id: string, html: string): void {
    const pending = this.#timers.get(id);
    if (pending !== undefined) this.#cancel(pending.handle);
    const handle = this.#schedule(() => {
      this.#timers.delete(id);
      this.#save(ws, id, html);
    }, TEXT_SAVE_DELAY_MS);
    this.#timers.set(id, { handle, ws, html });
  }

  /** Forgets the block's waiting save: the caller saves it itself. */
  drop(id: string): void {
    const pending = this.#timers.get(id);
    if (pending === undefined) return;
    this.#cancel(pending.handle);
    this.#timers.delete(id);
  }

  /** Makes every waiting save now. */
  flush(): void {
    const pending = [...this.#timers];
    this.#timers.clear();
    for (const [id, { handle, ws, html }] of pending) {
      this.#cancel(handle);
      this.#save(ws, id, html);
    }
  }
}
