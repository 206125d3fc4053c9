// The engine's first drawing of a drop-down or a range slider in a page costs far more than
// any later one: in Chromium the first settings page with such controls took 0.4–0.7 s to
// its frame against about 0.1 s for the next open. Drawing one of each unseen in an idle
// moment moves that cost off the user's first open; the same goes for text in a face the page
// has not drawn yet.
//
// Unseen, not out of sight: WebKit paints only what lies in the viewport, so a box placed off
// screen is laid out but never drawn, and the first real controls paid the whole set-up. The
// box sits in the viewport's corner under the page and nearly transparent, so it is drawn and
// nobody sees it. It is not clipped either: a clip that hides it would let the painter skip it.

/** The kinds of form control the areas draw, one of each in the warm-up box. */
export const WARMED_CONTROLS = ['select', 'range', 'checkbox', 'radio', 'text', 'meter', 'textarea', 'button'] as const;

/** The warm-up box's style: in the viewport (or it is never painted), under the page, not seen. */
export const WARMUP_STYLE =
  'position:fixed;left:0;top:0;width:240px;z-index:-1;opacity:0.01;pointer-events:none;';

function control(doc: Document, kind: (typeof WARMED_CONTROLS)[number]): HTMLElement {
  switch (kind) {
    case 'select': {
      const select = doc.createElement('select');
      select.append(new Option('-'));
      return select;
    }
    case 'meter': {
      const meter = doc.createElement('meter');
      meter.value = 0.5;
      return meter;
    }
    case 'textarea':
      return doc.createElement('textarea');
    case 'button': {
      const button = doc.createElement('button');
      button.type = 'button';
      button.textContent = '-';
      return button;
    }
    default: {
      const input = doc.createElement('input');
      input.type = kind;
      return input;
    }
  }
}

// The faces the areas' text uses beyond the body's regular one: a face not drawn before is
// looked up and loaded at its first drawing, within the frame of the view that needs it.
const FACES = ['font-weight:600', 'font-weight:700', 'font-weight:800', 'font-style:italic', 'font-family:ui-monospace,"DejaVu Sans Mono",monospace'];

function faceSample(doc: Document, face: string): HTMLElement {
  const span = doc.createElement('span');
  span.style.cssText = face;
  span.textContent = 'Aa0';
  return span;
}

/** Lays out and paints one of each control and text face, unseen, for two frames, then removes them. */
export function warmFormControls(doc: Document = document): void {
  const box = doc.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  box.style.cssText = WARMUP_STYLE;
  box.append(...WARMED_CONTROLS.map((kind) => control(doc, kind)), ...FACES.map((face) => faceSample(doc, face)));
  doc.body.append(box);
  const view = doc.defaultView;
  if (!view) {
    box.remove();
    return;
  }
  view.requestAnimationFrame(() => view.requestAnimationFrame(() => box.remove()));
}
