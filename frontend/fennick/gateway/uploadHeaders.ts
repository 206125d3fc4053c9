// Texts in the chunk commands' request headers are UTF-8 in base64url without padding,
// because header values must stay visible ASCII.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

export function base64urlText(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let out = '';
  for (let i = 0; i < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    const chars = [ALPHABET[(n >> 18) & 63], ALPHABET[(n >> 12) & 63], ALPHABET[(n >> 6) & 63], ALPHABET[n & 63]];
    out += chars.slice(0, Math.min(4, bytes.length - i + 1)).join('');
  }
  return out;
}

export function mediaChunkHeaders(workspaceId: string, mediaId: string, offset: number, total: number): Record<string, string> {
  return {
    'x-quorlen-media-id': base64urlText(mediaId),
    'x-quorlen-offset': String(offset),
    'x-quorlen-total': String(total),
    'x-quorlen-workspace-id': base64urlText(workspaceId),
  };
}
