// What every interface scale must leave true, measured inside the page the same way in the
// browser and in the desktop client: the application covers the window to each corner, the
// page does not reach past the window, and no shown text is cut off by its box (a value
// shortened on purpose, with its whole text as its title, is not).

/** The scales the settings page offers, as their radio buttons name them. */
export const SCALE_CHOICES = ['100 percent', '110 percent', '120 percent', '130 percent', '140 percent'] as const;

export interface ScaleFacts {
  /** The root's "--app-scale" as the page applied it. */
  scale: string;
  window: { width: number; height: number };
  /** Corners of the window where something other than the application shows. */
  uncovered: string[];
  /** How far the page reaches past the window's right and bottom edges, in CSS pixels. */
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
  const width = window.innerWidth;
  const height = window.innerHeight;
  const corners = { 'top left': [1, 1], 'top right': [width - 2, 1], 'bottom left': [1, height - 2], 'bottom right': [width - 2, height - 2] };
  const uncovered = Object.entries(corners)
    .filter(([, [x, y]]) => { const hit = document.elementFromPoint(x, y); return !hit || !app.contains(hit); })
    .map(([name]) => name);
  const root = document.documentElement;
  const clipped = [];
  for (const element of app.querySelectorAll('*')) {
    if (!(element instanceof HTMLElement) || element.clientWidth <= 1 || element.clientHeight <= 1) continue;
    const text = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim();
    // A long value shortened on purpose carries its whole text as the element's title.
    if (!text || element.title === text) continue;
    const style = getComputedStyle(element);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    if (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1)
      clipped.push(text.slice(0, 80));
  }
  return {
    scale: root.style.getPropertyValue('--app-scale'),
    window: { width, height },
    uncovered,
    overflow: { x: Math.max(0, root.scrollWidth - width), y: Math.max(0, root.scrollHeight - height) },
    clipped,
  };
`;
