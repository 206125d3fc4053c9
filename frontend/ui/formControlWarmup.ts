// The engine's first drawing of a drop-down or a range slider in a page costs far more than
// any later one: in Chromium the first settings page with such controls took 0.4–0.7 s to
// its frame against about 0.1 s for the next open. Drawing one of each out of sight in an
// idle moment moves that cost off the user's first open.

/** Lays out and paints a drop-down and a slider off screen for two frames, then removes them. */
export function warmFormControls(doc: Document = document): void {
  const box = doc.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  box.style.cssText = 'position:fixed;left:-10000px;top:0;width:240px;pointer-events:none;';
  const select = doc.createElement('select');
  select.append(new Option('-'));
  const range = doc.createElement('input');
  range.type = 'range';
  box.append(select, range);
  doc.body.append(box);
  const view = doc.defaultView;
  if (!view) {
    box.remove();
    return;
  }
  view.requestAnimationFrame(() => view.requestAnimationFrame(() => box.remove()));
}
