// Which media of the list load, and when: those near the visible range only, a few at a
// time, the ones in view first. A loader started once is the media view's from then on.

export const MEDIA_WINDOW = 12;
export const MAX_RUNNING = 6;
export const STARTS_PER_FRAME = 3;

export type MediaLoader = () => Promise<unknown>;
export type FrameRequest = (run: () => void) => unknown;

export interface ListView {
  active: boolean;
  /** The first and last visible post index; last < first when nothing is visible. */
  first: number;
  last: number;
  indexOf(postKey: string): number;
}

interface Entry {
  postKey: string;
  load: MediaLoader;
  started: boolean;
}

export class MediaScheduler {
  readonly #entries = new Set<Entry>();
  readonly #frame: FrameRequest;
  #view: ListView = { active: false, first: 0, last: -1, indexOf: () => -1 };
  #running = 0;
  #framePending = false;

  constructor(frame: FrameRequest = (run) => requestAnimationFrame(run)) {
    this.#frame = frame;
  }

  get running(): number {
    return this.#running;
  }

  register(postKey: string, load: MediaLoader): () => void {
    const entry: Entry = { postKey, load, started: false };
    this.#entries.add(entry);
    this.#request();
    return () => this.#entries.delete(entry);
  }

  update(view: ListView): void {
    this.#view = view;
    this.#request();
  }

  #request(): void {
    if (this.#framePending) return;
    this.#framePending = true;
    this.#frame(() => {
      this.#framePending = false;
      this.#serve();
    });
  }

  #queued(): Array<{ entry: Entry; index: number }> {
    const { active, first, last } = this.#view;
    if (!active || last < first) return [];
    const out: Array<{ entry: Entry; index: number }> = [];
    for (const entry of this.#entries) {
      if (entry.started) continue;
      const index = this.#view.indexOf(entry.postKey);
      if (index < 0) {
        this.#entries.delete(entry);
        continue;
      }
      if (index >= first - MEDIA_WINDOW && index <= last + MEDIA_WINDOW) out.push({ entry, index });
    }
    const middle = (first + last) / 2;
    const visible = (i: number) => i >= first && i <= last;
    return out.sort((a, b) => Number(visible(b.index)) - Number(visible(a.index)) || Math.abs(a.index - middle) - Math.abs(b.index - middle));
  }

  #serve(): void {
    let started = 0;
    for (const { entry } of this.#queued()) {
      if (this.#running >= MAX_RUNNING || started >= STARTS_PER_FRAME) break;
      entry.started = true;
      started += 1;
      this.#running += 1;
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        this.#running -= 1;
        this.#request();
      };
      try {
        void entry.load().then(finish, finish);
      } catch {
        finish();
      }
    }
    // Whatever waits beyond this frame's three is served on the next one.
    if (started === STARTS_PER_FRAME && this.#running < MAX_RUNNING && this.#queued().length > 0) this.#request();
  }
}
