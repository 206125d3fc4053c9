export const PLAIN_LABEL_LIMIT = 80;

/** A text block's label for lists and accessible names, from its text content. */
export function plainLabel(textContent: string): string {
  const folded = textContent.replace(/\s+/g, ' ').trim().slice(0, PLAIN_LABEL_LIMIT);
  return folded === '' ? 'Untitled text' : folded;
}

/** The text content of sanitised block HTML, read through an inert document when there is one. */
export function htmlTextContent(html: string): string {
  if (typeof DOMParser === 'undefined') {
    return html.replace(/<[^>]*>/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#039;/g, "'").replace(/&amp;/g, '&');
  }
  return new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '';
}
