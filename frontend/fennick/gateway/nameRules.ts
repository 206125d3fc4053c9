// The workspace-name and object-title rules of the browser library, with the native side's
// limits and sentences, so both modes refuse the same names.

export const NAME_BYTE_LIMIT = 200;
export const TITLE_BYTE_LIMIT = 200;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const RESERVED = /[\u0000-\u001f\u007f-\u009f/\\<>:"|?*]/;
const DEVICE = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/;

export class NameRuleError extends Error {}

/** Removes every ".qkw" at the end, ignoring letter case. */
export function stripWorkspaceExtension(name: string): string {
  let out = name;
  while (out.toLowerCase().endsWith('.qkw')) out = out.slice(0, -4);
  return out;
}

/** The canonical workspace name, or the rule's sentence as an error. */
export function canonicalWorkspaceName(name: string): string {
  if (name !== name.trim()) throw new NameRuleError('Workspace names cannot start or end with whitespace.');
  const canonical = stripWorkspaceExtension(name);
  if (canonical === '') throw new NameRuleError('Enter a workspace name.');
  if (canonical === '.' || canonical === '..') throw new NameRuleError('Choose a workspace name without path components.');
  if (canonical.endsWith('.')) throw new NameRuleError('Workspace names cannot end with a period.');
  if (utf8Length(canonical) > NAME_BYTE_LIMIT) throw new NameRuleError('Workspace names must be 200 bytes or fewer.');
  if (RESERVED.test(canonical)) {
    throw new NameRuleError('Workspace names cannot contain path separators or reserved filename characters.');
  }
  if (DEVICE.test(canonical.split('.')[0].toUpperCase())) {
    throw new NameRuleError('Choose a workspace name that is portable across operating systems.');
  }
  return canonical;
}

export function normalizedObjectTitle(title: string): string {
  const trimmed = title.trim();
  if (trimmed === '') throw new NameRuleError('Enter an object title.');
  if (utf8Length(trimmed) > TITLE_BYTE_LIMIT) throw new NameRuleError(`Object titles must be ${TITLE_BYTE_LIMIT} bytes or fewer.`);
  if (CONTROL.test(trimmed)) throw new NameRuleError('Object titles cannot contain control characters.');
  return trimmed;
}

/** Names equal ignoring letter case but not accents, by the page's locale. */
export function sameWorkspaceName(a: string, b: string): boolean {
  return a.localeCompare(b, undefined, { sensitivity: 'accent' }) === 0;
}
