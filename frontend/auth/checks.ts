// Input rules shared by the sign-in screen and the browser gateway.

const SEED_PATTERN = /^[0-9a-f]{8}( [0-9a-f]{8}){7}$/;
const SCREEN_NAME_PATTERN = /^[A-Za-z0-9](?:[A-Za-z0-9_]{1,30})[A-Za-z0-9]$/;
const SERVICE_NAME_PATTERN = /^[a-z0-9](?:[a-z0-9_]{1,30})[a-z0-9]$/;

export const SEED_INCOMPLETE = 'Enter the complete seed phrase.';
export const SEED_GROUPS = 'Enter all 8 groups from your seed.';
export const USERNAME_RULE = 'Use 3–32 letters, numbers, or inner underscores.';
export const USERNAME_SERVICE_RULE = 'Username must be 3–32 characters using letters, numbers, or inner underscores.';
export const PASSWORDS_DIFFER = 'Passwords do not match.';

export function passwordLengthText(max: number): string {
  return `Password must be 6–${max} characters.`;
}

export function codePointCount(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/** Trimmed, lower-cased, runs of white space joined by one space; null unless 8 groups of 8 hex digits. */
export function normalizeSeedPhrase(text: string): string | null {
  const normalized = text.trim().toLowerCase().split(/\s+/).join(' ');
  return SEED_PATTERN.test(normalized) ? normalized : null;
}

export function isScreenUsername(trimmed: string): boolean {
  return SCREEN_NAME_PATTERN.test(trimmed);
}

/** Throws the length sentence unless the password has 6 to 32 (new) or 128 code points and at most 256 UTF-8 bytes. */
export function checkPasswordLength(password: string, isNew: boolean): void {
  const max = isNew ? 32 : 128;
  const count = codePointCount(password);
  const bytes = new TextEncoder().encode(password).length;
  if (count < 6 || count > max || bytes > 256) throw new Error(passwordLengthText(max));
}

export function checkUsername(username: string): string {
  const normalized = username.trim().toLowerCase();
  if (!SERVICE_NAME_PATTERN.test(normalized)) throw new Error(USERNAME_SERVICE_RULE);
  return normalized;
}
