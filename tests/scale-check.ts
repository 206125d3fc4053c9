// What every interface scale must leave true, measured inside the page the same way in the
// browser and in the desktop client: the application covers the window to each corner, the
// page does not reach past the window, and no shown text is cut off by its box (a value
// shortened on purpose, with its whole text as its title, is not).

/** The scales the settings page offers, as their radio buttons name them. */
export const SCALE_CHOICES = ['100 percent', '110 percent', '120 percent', '130 percent', '140 percent'] as const;

export interface ScaleFacts {
  /** The root's "--app-scale" as the page applied it. */
  scale: string;
  /** How the page is scaled: "page" by the window's own zoom, "css" by the style sheet. */
  mode: string | null;
  /** The window's size in window pixels. */
  window: { width: number; height: number };
  /** Corners of the window where something other than the application shows. */
  uncovered: string[];
  /** How far the page reaches past the window's right and bottom edges, in the page's pixels. */
  overflow: { x: number; y: number };
  /** Texts whose own box cuts them off. */
  clipped: string[];
}

/**
 * A page script (plain text, so that no build step's helpers leak into it) that answers the
 * ScaleFacts. Elements without a box of their own (hidden, or visually-hidden labels of one
 * pixel) are left out.
 */
export const SCALE_FACTS_SCRIPT = `
  const app = document.getElementById('app');
  const root = document.documentElement;
  const mode = root.getAttribute('data-scale-mode');
  // Under the window's own zoom the page measures in its zoomed pixels.
  const pageZoom = mode === 'page' ? Number(root.style.getPropertyValue('--app-scale')) : 1;
  const width = window.innerWidth;
  const height = window.innerHeight;
  // Zoomed, the window is a fraction of a page pixel wider and higher than these whole
  // numbers, and the page's own size rounds up to the next pixel.
  const slack = pageZoom === 1 ? 0 : 1;
  const cssZoom = mode === 'css' ? Number(root.style.getPropertyValue('--app-scale')) || 1 : 1;
  const corners = { 'top left': [1, 1], 'top right': [width - 2, 1], 'bottom left': [1, height - 2], 'bottom right': [width - 2, height - 2] };
  const uncovered = Object.entries(corners)
    .filter(([, [x, y]]) => { const hit = document.elementFromPoint(x, y); return !hit || !app.contains(hit); })
    .map(([name]) => name);
  const clipped = [];
  for (const element of app.querySelectorAll('*')) {
    if (!(element instanceof HTMLElement) || element.clientWidth <= 1 || element.clientHeight <= 1) continue;
    const text = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim();
    // A long value shortened on purpose carries its whole text as the element's title.
    if (!text || element.title === text) continue;
    const style = getComputedStyle(element);
    if (!(style.overflowX === 'visible' && style.overflowY === 'visible') &&
        (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1)) {
      clipped.push(text.slice(0, 80));
      continue;
    }
    // Whole but pushed past the content edge of a box around it (a value running over its
    // card's padding to the border): up to the nearest ancestor that scrolls, where the rest
    // is reached by scrolling. Computed lengths are the page's own, rectangles are zoomed by
    // the style sheet's zoom.
    const box = element.getBoundingClientRect();
    if (style.position === 'absolute' || style.position === 'fixed') continue;
    for (let outer = element.parentElement; outer && outer !== app; outer = outer.parentElement) {
      const around = getComputedStyle(outer);
      if (around.overflowX === 'auto' || around.overflowX === 'scroll' || around.position === 'fixed') break;
      const inner = outer.getBoundingClientRect().right - (parseFloat(around.borderRightWidth) + parseFloat(around.paddingRight)) * cssZoom;
      if (box.right > inner + 1) {
        clipped.push(text.slice(0, 80));
        break;
      }
    }
  }
  return {
    scale: root.style.getPropertyValue('--app-scale'),
    mode,
    window: { width: Math.round(width * pageZoom), height: Math.round(height * pageZoom) },
    uncovered,
    overflow: { x: Math.max(0, root.scrollWidth - width - slack), y: Math.max(0, root.scrollHeight - height - slack) },
    clipped,
  };
`;
