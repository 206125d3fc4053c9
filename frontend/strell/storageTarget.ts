// Where the user's next post goes: "public" or one of the user's node identifiers, kept per
// user in local storage.

export const STORAGE_TARGET_PREFIX = 'quorlen.strell-node.v1.';
export const PUBLIC_TARGET = 'public';

export function target_key(owner: string | null): string | null {
  const trimmed = owner?.trim() ?? '';
  return trimmed === '' ? null : STORAGE_TARGET_PREFIX + encodeURIComponent(trimmed);
}

export function read_storage_target(storage: Storage | null, owner: string | null): string {
  const key = target_key(owner);
  if (!key || !storage) return PUBLIC_TARGET;
  try {
    const value = storage.getItem(key)?.trim() ?? '';
    return value === '' ? PUBLIC_TARGET : value;
  } catch {
    return PUBLIC_TARGET;
  }
}

export function store_storage_target(storage: Storage | null, owner: string | null, target: string): void {
  const key = target_key(owner);
  if (!key || !storage) return;
  try {
    storage.setItem(key, target);
  } catch {
    // The choice still holds for this page; it is asked again after a restart.
  }
}
