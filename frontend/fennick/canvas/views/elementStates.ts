// What each drawn element shows of the stage's state: selected, edited, flashed, resized,
// moved. A press gives the stage a new selection and two new pointer states; read by every
// element, each of them made a thousand drawn elements look again at what changed for one or
// two. Each element reads a cell of its own instead, written only when what it shows changed.
import type { Point, Size } from '../geometry.ts';

export interface ElementShows {
  readonly selected: boolean;
  readonly editing: boolean;
  readonly resizable: boolean;
  readonly flashQuery: string | null;
  readonly size: Size | null;
  readonly moving: boolean;
  readonly offset: Point | null;
}

export const SHOWS_NOTHING: ElementShows = { selected: false, editing: false, resizable: false, flashQuery: null, size: null, moving: false, offset: null };

/** A value a view reads and is told about when it is written. */
export interface Cell<T> {
  get(): T;
  set(value: T): void;
}

const samePoint = (a: Point | null, b: Point | null) => a === b || (a !== null && b !== null && a.x === b.x && a.y === b.y);
const sameSize = (a: Size | null, b: Size | null) => a === b || (a !== null && b !== null && a.width === b.width && a.height === b.height);

export function sameShows(a: ElementShows, b: ElementShows): boolean {
  return (
    a.selected === b.selected &&
    a.editing === b.editing &&
    a.resizable === b.resizable &&
    a.flashQuery === b.flashQuery &&
    a.moving === b.moving &&
    sameSize(a.size, b.size) &&
    samePoint(a.offset, b.offset)
  );
}

export class ElementStates {
  readonly #shows: (id: string) => ElementShows;
  readonly #cell: <T>(initial: T) => Cell<T>;
  // Each drawn element's cell and what it was last told (the cell itself is not read here, so
  // the stage's own update does not depend on every element).
  readonly #cells = new Map<string, { readonly cell: Cell<ElementShows>; last: ElementShows }>();
  // An element drawn before its cell was made reads this, and is drawn again once it is made.
  readonly #made: Cell<number>;
  #madeCount = 0;
  #asked = false;

  /**
   * `shows` tells what an element shows now (read without being followed by the caller's
   * view); `cell` makes a value a view follows.
   */
  constructor(shows: (id: string) => ElementShows, cell: <T>(initial: T) => Cell<T>) {
    this.#shows = shows;
    this.#cell = cell;
    this.#made = cell(0);
  }

  /** What the element shows, followed by the reading view. */
  of(id: string): ElementShows {
    const entry = this.#cells.get(id);
    if (entry) return entry.cell.get();
    this.#asked = true;
    this.#made.get();
    return this.#shows(id);
  }

  /** The drawn elements changed: cells for the new ones, none for those gone. */
  draw(ids: ReadonlySet<string>): void {
    let made = false;
    for (const id of ids) {
      if (this.#cells.has(id)) continue;
      const last = this.#shows(id);
      this.#cells.set(id, { cell: this.#cell(last), last });
      made = true;
    }
    for (const id of this.#cells.keys()) if (!ids.has(id)) this.#cells.delete(id);
    if (made && this.#asked) {
      this.#asked = false;
      this.#madeCount += 1;
      this.#made.set(this.#madeCount);
    }
  }

  /** The stage's state changed: only the cells whose element shows something else are written. */
  refresh(): void {
    for (const [id, entry] of this.#cells) {
      const next = this.#shows(id);
      if (sameShows(entry.last, next)) continue;
      entry.last = next;
      entry.cell.set(next);
    }
  }
}
