// A media element's length, read as soon as its metadata is there. Two things hide it: the
// metadata events of a small file held in memory can be over before a player listens (the
// element is then already past HAVE_METADATA and tells nothing more), and a container that
// states no length (a recording written as it was made) reports an infinite duration until
// the element has been through it once, so it is sought to the end and brought back.

/** What is used of an `HTMLMediaElement`. */
export interface DurationSource extends EventTarget {
  readonly duration: number;
  readonly readyState: number;
  currentTime: number;
}

const HAVE_METADATA = 1;
/** Far past any real end: the element seeks to its last frame and learns its length there. */
const PROBE_TIME = 1e101;
const EVENTS = ['loadedmetadata', 'durationchange', 'loadeddata', 'canplay', 'timeupdate'] as const;

/**
 * Calls `onDuration` with the length in seconds whenever it is known and changed, also when
 * it was known before this was called. Answers the function that stops watching.
 */
export function watchDuration(media: DurationSource, onDuration: (seconds: number) => void = () => {}): () => void {
  let told = Number.NaN;
  let probing = false;
  let resumeAt = 0;

  const read = () => {
    const d = media.duration;
    if (Number.isFinite(d)) {
      if (probing) {
        probing = false;
        media.currentTime = resumeAt;
      }
      if (d !== told) {
        told = d;
        onDuration(d);
      }
      return;
    }
    if (d === Infinity && !probing && media.readyState >= HAVE_METADATA) {
      probing = true;
      resumeAt = media.currentTime;
      media.currentTime = PROBE_TIME;
    }
  };

  for (const name of EVENTS) media.addEventListener(name, read);
  read();
  return () => {
    for (const name of EVENTS) media.removeEventListener(name, read);
  };
}

/** `use:knownDuration={(seconds) => …}` on an `<audio>` or `<video>`. */
export function knownDuration(node: HTMLMediaElement, onDuration?: (seconds: number) => void): { destroy: () => void } {
  return { destroy: watchDuration(node, onDuration) };
}
