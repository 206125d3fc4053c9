// Element identifiers. Media identifiers must always be UUID texts, because the native side
// names the stored bytes after them; other elements accept a time-based fallback.

export interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?: (array: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;
}

function pageCrypto(): RandomSource | undefined {
  return typeof globalThis.crypto === 'undefined' ? undefined : globalThis.crypto;
}

export function formatUuid(bytes: Uint8Array): string {
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

function withVersion4(bytes: Uint8Array): Uint8Array {
  bytes[6] = 0x40 | (bytes[6] & 0x0f);
  bytes[8] = 0x80 | (bytes[8] & 0x3f);
  return bytes;
}

/** 16 bytes from the character codes of the time and a pseudo-random number, repeated. */
export function bytesFromClock(now: number, random: number): Uint8Array {
  const text = `${now}${random}`;
  const bytes = new Uint8Array(16);
  for (let i = 0; i < 16; i += 1) bytes[i] = text.charCodeAt(i % text.length) & 0xff;
  return bytes;
}

/** A version-4 UUID for a media element, from the best source the page has. */
export function mediaIdentifier(
  source: RandomSource | undefined = pageCrypto(),
  now: () => number = Date.now,
  random: () => number = Math.random,
): string {
  if (source?.randomUUID) return source.randomUUID();
  if (source?.getRandomValues) return formatUuid(withVersion4(source.getRandomValues(new Uint8Array(16))));
  return formatUuid(withVersion4(bytesFromClock(now(), random())));
}

/** Identifier of a new card, arrow ("rectangle-" fallback) or text block ("text-" fallback). */
export function elementIdentifier(
  kind: 'text' | 'rectangle',
  source: RandomSource | undefined = pageCrypto(),
  now: () => number = Date.now,
  random: () => number = Math.random,
): string {
  if (source?.randomUUID) return source.randomUUID();
  const digits = Math.floor(random() * 0x1_0000_0000)
    .toString(16)
    .padStart(8, '0');
  return `${kind}-${now()}-${digits}`;
}

/** The key a workspace's media bytes are kept under, in the page's cache and its database alike. */
export function mediaKey(workspaceId: string, mediaId: string): string {
  return `${workspaceId}:${mediaId}`;
}
