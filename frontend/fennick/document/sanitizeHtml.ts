// Text-block HTML comes from the clipboard, from disk and from browser storage, any of
// which another program may have written. It is parsed into an inert document (no browsing
// context: nothing loads, no handler runs) and rebuilt from an allow-list.

const ALLOWED = new Set(['B', 'BR', 'DIV', 'EM', 'I', 'P', 'S', 'SPAN', 'STRIKE', 'STRONG', 'U']);

export const TEXT_HTML_LIMIT = 32_000;

/** Makes a detached block element of an inert document, or null when the page cannot parse HTML. */
export type InertBlockFactory = () => HTMLElement | null;

let inertDocument: Document | null = null;

function defaultInertBlock(): HTMLElement | null {
  if (typeof DOMParser === 'undefined') return null;
  inertDocument ??= new DOMParser().parseFromString('<!doctype html><title></title>', 'text/html');
  return inertDocument.createElement('div');
}

let inertBlock: InertBlockFactory = defaultInertBlock;

/** Lets tests run the sanitiser over another DOM implementation. */
export function setInertBlockFactory(factory: InertBlockFactory | null): void {
  inertBlock = factory ?? defaultInertBlock;
  cache.clear();
}

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

function postOrder(root: Element): Element[] {
  const out: Element[] = [];
  const visit = (node: Element) => {
    for (const child of Array.from(node.children)) visit(child);
    out.push(node);
  };
  for (const child of Array.from(root.children)) visit(child);
  return out;
}

function colours(element: Element): { color: string; background: string } {
  const style = (element as HTMLElement).style;
  if (!style) return { color: '', background: '' };
  return { color: style.color ?? '', background: style.backgroundColor ?? '' };
}

function rebuild(block: HTMLElement, html: string): string {
  block.innerHTML = html;
  const doc = block.ownerDocument;
  for (const original of postOrder(block)) {
    let element: Element = original;
    if (element.tagName === 'FONT') {
      const span = doc.createElement('span');
      const colour = element.getAttribute('color');
      // Through the style object, so only a value the CSS parser takes as a colour stays.
      if (colour !== null) span.style.color = colour;
      span.append(...Array.from(element.childNodes));
      element.replaceWith(span);
      element = span;
    }
    if (!ALLOWED.has(element.tagName)) {
      element.replaceWith(...Array.from(element.childNodes));
      continue;
    }
    const { color, background } = colours(element);
    for (const name of element.getAttributeNames()) element.removeAttribute(name);
    const style = (element as HTMLElement).style;
    if (color) style.color = color;
    if (background) style.backgroundColor = background;
  }
  return block.innerHTML.slice(0, TEXT_HTML_LIMIT);
}

// Documents are sanitised on every read and write, and a large canvas repeats the same
// texts from save to save; the result depends on the text alone.
const CACHE_LIMIT = 20_000;
const cache = new Map<string, string>();

export function sanitize_text_html(html: string): string {
  const known = cache.get(html);
  if (known !== undefined) return known;
  const block = inertBlock();
  const result = block ? rebuild(block, html) : escapeHtml(html);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(html, result);
  return result;
}
