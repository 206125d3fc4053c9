// A part of the page whose code arrives on its own (a view that only some users open, or
// open late). The frame owns the fetching; an area only asks for the part when it needs it.

export type ChunkStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface LazyPart<T> {
  readonly status: ChunkStatus;
  /** The part's export once it has arrived, else null. */
  readonly value: T | null;
  /** Fetches the part for a user who is waiting; a failure is shown until the next load. */
  load(): Promise<void>;
}
