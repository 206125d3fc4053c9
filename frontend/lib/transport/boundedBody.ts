// Reading a reply body from a service or a storage node, which are outside the client: a
// JSON body stops being read at a size no record of theirs comes near, so an endless or
// oversized reply cannot fill the page's memory or freeze it in one parse.

/** The most bytes of a service reply read: its largest records are a few megabytes. */
export const SERVICE_REPLY_LIMIT = 16 * 1024 * 1024;
/** The most bytes of a node's JSON reply read (listings and records; never file bytes). */
export const NODE_REPLY_LIMIT = 16 * 1024 * 1024;
/** Deeper than any record nests, and far below what a recursive walk of the value could take. */
export const MAX_JSON_DEPTH = 256;

/** The body went past its limit; the caller fails with its road's invalid-reply sentence. */
export class ReplyTooLargeError extends Error {
  constructor(limit: number) {
    super(`The reply is larger than ${limit} bytes.`);
    this.name = 'ReplyTooLargeError';
  }
}

/** The body as text, read until it ends or passes `limit` bytes (the reading is then cancelled). */
export async function readBodyText(response: Response, limit: number): Promise<string> {
  const declared = Number(response.headers.get('content-length') ?? Number.NaN);
  if (Number.isFinite(declared) && declared > limit) {
    await response.body?.cancel().catch(() => undefined);
    throw new ReplyTooLargeError(limit);
  }
  if (!response.body) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  let read = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    read += value.byteLength;
    if (read > limit) {
      await reader.cancel().catch(() => undefined);
      throw new ReplyTooLargeError(limit);
    }
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join('');
}

/** True when no array or object in the JSON text opens more than `limit` levels deep. */
export function jsonDepthWithin(text: string, limit = MAX_JSON_DEPTH): boolean {
  let depth = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      // Brackets inside a string are text; an escape hides the character after it.
      for (i += 1; i < text.length && text.charCodeAt(i) !== 0x22; i += 1) if (text.charCodeAt(i) === 0x5c) i += 1;
    } else if (c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > limit) return false;
    } else if ((c === 0x5d || c === 0x7d) && depth > 0) {
      depth -= 1;
    }
  }
  return true;
}

/** JSON.parse, refusing a text nested deeper than MAX_JSON_DEPTH with a SyntaxError. */
export function parseBoundedJson(text: string): unknown {
  if (!jsonDepthWithin(text)) throw new SyntaxError('The JSON text nests too deeply.');
  return JSON.parse(text);
}
