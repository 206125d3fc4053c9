// What a colour field of a stored element paints. The document keeps any text it holds, but
// only a colour is painted: a field reaches a style property, where `url(…)`, `image-set(…)`
// or a gradient would make the page load an address named by whoever wrote the document.

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTIONAL = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([-+0-9.%,\s/a-z]*\)$/i;
const NAMED = /^[a-z]{3,20}$/i;

function isColour(value: string): boolean {
  // Whatever the engine's colour grammar is, nothing that names an address is a colour.
  if (/url|image|gradient|\\/i.test(value)) return false;
  if (typeof CSS !== 'undefined' && typeof CSS.supports === 'function') return CSS.supports('color', value);
  return HEX.test(value) || FUNCTIONAL.test(value) || NAMED.test(value);
}

/** The field when it is a colour, else the element's default colour. */
export function paintColour(value: string | undefined, fallback: string): string {
  return value !== undefined && isColour(value.trim()) ? value : fallback;
}
