// A link or file dropped anywhere on the window that no area takes: the web view's default is
// to load it in place of the application page (the Chromium of browser mode does the same),
// which would end the session's page without a word. Areas that take drops handle them first
// and keep their own behaviour; what is left is refused here.

/** Keeps unhandled drops from navigating the page; returns the function that stops it. */
export function guardPageAgainstDrops(target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>): () => void {
  const refuse = (event: Event) => {
    if (!event.defaultPrevented) event.preventDefault();
  };
  // A dragover left to its default says "no drop here", and the drop's default loads the item.
  target.addEventListener('dragover', refuse);
  target.addEventListener('drop', refuse);
  return () => {
    target.removeEventListener('dragover', refuse);
    target.removeEventListener('drop', refuse);
  };
}
