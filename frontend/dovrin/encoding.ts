// Encoders of the node protocol's header values and bodies.

// String.fromCharCode takes one argument per byte: slices keep each call within the
// platform's limit on arguments.
const BASE64_SLICE = 32_768;

export function base64_of_bytes(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_SLICE));
  }
  return btoa(binary);
}

export function base64_of_text(text: string): string {
  return base64_of_bytes(new TextEncoder().encode(text));
}

const LINK_LIMIT = 200;

/** A website link safe to show and open: short, http or https, without credentials. */
export function safe_link_url(text: string): string {
  if (text === '' || text.length > LINK_LIMIT) return '';
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return '';
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return '';
  if (url.username !== '' || url.password !== '') return '';
  return text;
}
