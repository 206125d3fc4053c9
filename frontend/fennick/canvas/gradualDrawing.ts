// How the elements of a new window come into the page. A window of a big workspace can hold
// a thousand elements, each a component of its own: built in one task they keep the first
// frame, and any press on the canvas, waiting for most of a second. A few come at once (all
// of them for an ordinary pan), nearest the view first; the rest follow in short slices
// between which the page draws its frames and answers input.
import { runInSlices, type SlicedJob } from '../../lib/slicedWork.ts';

/** Elements drawn at once for a new window; more than this arrive in slices. */
export const FIRST_ELEMENTS = 80;
/** Elements added per step of a slice. */
export const STEP_ELEMENTS = 16;

export interface GradualOptions {
  first?: number;
  step?: number;
  /** Runs a job in slices and returns a function that stops it (runInSlices by default). */
  run?: (job: SlicedJob<void>, done: () => void) => () => void;
  /** Brings the page up to the last published set, so a slice pays for its own drawing. */
  flush?: () => void;
}

export class GradualDrawing {
  readonly #publish: (shown: ReadonlySet<string>) => void;
  readonly #first: number;
  readonly #step: number;
  readonly #run: (job: SlicedJob<void>, done: () => void) => () => void;
  readonly #flush: () => void;
  #shown: ReadonlySet<string> = new Set();
  #stop: (() => void) | null = null;

  constructor(publish: (shown: ReadonlySet<string>) => void, options: GradualOptions = {}) {
    this.#publish = publish;
    this.#first = options.first ?? FIRST_ELEMENTS;
    this.#step = options.step ?? STEP_ELEMENTS;
    this.#run = options.run ?? ((job, done) => runInSlices(job, done));
    this.#flush = options.flush ?? (() => {});
  }

  /** The elements drawn now. */
  get shown(): ReadonlySet<string> {
    return this.#shown;
  }

  /** Whether some of the wanted elements are still to come. */
  get pending(): boolean {
    return this.#stop !== null;
  }

  /**
   * The elements the window wants drawn. Those drawn already stay, those no longer wanted go
   * at once; new ones come at once when they are few, else the first of them (in the order
   * `nearFirst` gives) now and the rest in slices. A window that changes while slices run
   * has its new ones join the slices.
   */
  want(wanted: ReadonlySet<string>, nearFirst: (ids: string[]) => string[] = (ids) => ids): void {
    // While slices still run, what is wanted now joins them: a press that selects something
    // must not pay for another batch at once.
    const first = this.pending ? 0 : this.#first;
    this.stop();
    const next = new Set<string>();
    let missing: string[] = [];
    for (const id of wanted) {
      if (this.#shown.has(id)) next.add(id);
      else missing.push(id);
    }
    if (missing.length <= first) {
      for (const id of missing) next.add(id);
      this.#set(next);
      return;
    }
    missing = nearFirst(missing);
    let at = 0;
    for (; at < first; at += 1) next.add(missing[at]);
    this.#set(next);
    const steps = function* (this: GradualDrawing): SlicedJob<void> {
      while (at < missing.length) {
        const grown = new Set(this.#shown);
        for (const end = Math.min(missing.length, at + this.#step); at < end; at += 1) grown.add(missing[at]);
        this.#set(grown);
        this.#flush();
        yield;
      }
    };
    this.#stop = this.#run(steps.call(this), () => (this.#stop = null));
  }

  /** Stops adding; what is drawn stays. */
  stop(): void {
    this.#stop?.();
    this.#stop = null;
  }

  #set(shown: ReadonlySet<string>): void {
    this.#shown = shown;
    this.#publish(shown);
  }
}
