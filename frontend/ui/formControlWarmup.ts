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

// Text in a size, weight or numeric style the page has not drawn yet is slow the first time
// too: WebKit looks each new one up in the system's font configuration, trying every family
// of the page's font list in turn (system-ui, -apple-system, Segoe UI, then sans-serif on a
// machine without the first three), and keeps what it found for that size alone. On the
// desktop client each lookup took 5–20 ms, several per area, all before the area's first
// frame. The table holds every face the areas draw, in rem as they give it (the root's size
// carries the user's text size, so the warm-up follows it); the browser flow checks that
// each area's text is among them.

/** A face the areas' text uses: size in rem, weight, and the italic and tabular-figure styles. */
export interface TextFace {
  rem: number;
  weight: 400 | 600 | 700 | 800;
  italic?: boolean;
  tabular?: boolean;
}

const sizes = (weight: TextFace['weight'], rems: number[]): TextFace[] => rems.map((rem) => ({ rem, weight }));

export const WARMED_TEXT: readonly TextFace[] = [
  ...sizes(400, [0.72, 0.75, 0.78, 0.8, 0.8125, 0.85, 0.875, 0.9, 1, 1.3, 1.375]),
  ...sizes(600, [0.7, 0.8, 0.85, 0.875, 1]),
  ...sizes(700, [0.6875, 0.85, 0.95, 1, 1.1, 1.17, 1.25, 1.3, 1.375, 1.5, 1.6, 1.9, 2]),
  ...sizes(800, [1]),
  { rem: 1, weight: 400, italic: true },
  { rem: 0.85, weight: 400, tabular: true },
  { rem: 1, weight: 400, tabular: true },
  { rem: 1, weight: 700, tabular: true },
];

/** Text faces in another family than the body's, drawn at the body's size. */
const FAMILIES = ['ui-monospace,"DejaVu Sans Mono",monospace'];

/** How many faces join the box per frame, so that no idle task holds the page for long. */
const FACES_PER_FRAME = 6;

function faceSample(doc: Document, css: string): HTMLElement {
  const span = doc.createElement('span');
  span.style.cssText = css;
  span.textContent = 'Aa0';
  return span;
}

function textSamples(doc: Document): HTMLElement[] {
  return [
    ...WARMED_TEXT.map((face) =>
      faceSample(
        doc,
        `font-size:${face.rem}rem;font-weight:${face.weight};font-style:${face.italic ? 'italic' : 'normal'};` +
          `font-variant-numeric:${face.tabular ? 'tabular-nums' : 'normal'}`,
      ),
    ),
    ...FAMILIES.map((family) => faceSample(doc, `font-family:${family}`)),
  ];
}

/**
 * Lays out and paints one of each control and text face, unseen: the controls and the first
 * faces at once, then a few faces a frame; two frames after the last it removes them.
 */
export function warmFormControls(doc: Document = document): void {
  const box = doc.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  box.style.cssText = WARMUP_STYLE;
  const faces = textSamples(doc);
  box.append(...WARMED_CONTROLS.map((kind) => control(doc, kind)), ...faces.splice(0, FACES_PER_FRAME));
  doc.body.append(box);
  const view = doc.defaultView;
  if (!view) {
    box.remove();
    return;
  }
  const next = () => {
    if (faces.length === 0) {
      view.requestAnimationFrame(() => view.requestAnimationFrame(() => box.remove()));
      return;
    }
    box.append(...faces.splice(0, FACES_PER_FRAME));
    view.requestAnimationFrame(next);
  };
  view.requestAnimationFrame(next);
}
