// The page's copy of the native password proof, for browser mode: the service must see
// the same proof whichever side derived it.

const SALT_PREFIX = 'morlancitez:hashkeysq:r7:';
const ITERATIONS = 600_000;

export function encodeBase64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function derivePasswordProof(username: string, password: string): Promise<string> {
  const encoder = new TextEncoder();
  const key = await crypto.subtle.importKey('raw', encoder.encode(password), 'PBKDF2', false, ['deriveBits']);
  const salt = encoder.encode(SALT_PREFIX + username.trim().toLowerCase());
  const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: ITERATIONS }, key, 256);
  const bytes = new Uint8Array(bits);
  const proof = encodeBase64Url(bytes);
  bytes.fill(0);
  return proof;
}
