// A <video> made only to read a file's metadata is let go once its player has settled.
// WebKitGTK's GStreamer player can deadlock the whole page when its pipeline is torn down
// (src removed, then load()) while it is still prerolling, and loadedmetadata fires in
// exactly that window. So the teardown waits for the first frame, an error, or a limit.

/** The part of a media element the release uses. */
export interface ProbeVideo {
  readonly readyState: number;
  readonly error: unknown;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  removeAttribute(name: string): void;
  load(): void;
}

/** HTMLMediaElement.HAVE_CURRENT_DATA: the first frame is decoded, the player is settled. */
const HAVE_CURRENT_DATA = 2;
const SETTLED_EVENTS = ['loadeddata', 'canplay', 'error'] as const;
export const RELEASE_LIMIT_MS = 2_000;

export function releaseProbeVideo(
  video: ProbeVideo,
  timers: { set(run: () => void, ms: number): unknown; clear(handle: unknown): void } = {
    set: (run, ms) => setTimeout(run, ms),
    clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  },
): void {
  let released = false;
  let timer: unknown = null;
  const release = () => {
    if (released) return;
    released = true;
    if (timer !== null) timers.clear(timer);
    for (const type of SETTLED_EVENTS) video.removeEventListener(type, release);
    video.removeAttribute('src');
    video.load();
  };
  if (video.readyState >= HAVE_CURRENT_DATA || video.error) {
    release();
    return;
  }
  for (const type of SETTLED_EVENTS) video.addEventListener(type, release);
  timer = timers.set(release, RELEASE_LIMIT_MS);
}
