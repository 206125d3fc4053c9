// The first question a page puts to its media engine sets the engine up: in the desktop
// client's web view that loads and registers the media plug-ins, on the page's main thread,
// tens of milliseconds on a quiet machine and a few hundred on a busy one. Without this the
// settings page paid it in its first open, where its audio monitor and camera preview are the
// page's first media elements, and its first frame waited for it. One `canPlayType` on an
// element that never joins the document does the set-up in an idle moment instead: it plays
// nothing, opens no device and asks for no permission.

/** The type asked about: any type sets the engine up; this is one the client plays. */
export const WARMED_MEDIA_TYPE = 'audio/webm; codecs="opus"';

/** Asks the media engine one question, unseen. False where the page has no media engine. */
export function warmMediaEngine(doc: Document = document): boolean {
  const element = doc.createElement('audio');
  if (typeof element.canPlayType !== 'function') return false;
  element.canPlayType(WARMED_MEDIA_TYPE);
  return true;
}
