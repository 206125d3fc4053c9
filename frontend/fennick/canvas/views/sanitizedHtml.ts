import { sanitize_text_html } from '../../document/sanitizeHtml.ts';

/**
 * A text block's body is the one place canvas text is HTML, and it is shown only after the
 * sanitiser has cleaned it; every other outside text goes through text nodes.
 */
export function sanitizedHtml(node: HTMLElement, html: string) {
  const apply = (value: string) => {
    node.innerHTML = sanitize_text_html(value);
  };
  apply(html);
  return { update: apply };
}
