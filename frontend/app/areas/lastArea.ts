import { pageStorage } from '../../lib/localStore.ts';
import { DEFAULT_AREA, isAreaId, type AreaId } from './areas.ts';

export const LAST_AREA_KEY = 'quorlen.app.v1';
/** Where earlier releases kept the remembered area; moved to the current key once. */
export const LEGACY_LAST_AREA_KEY = 'tessavine.app.v1';


/** The stored text, moving an earlier release's value to the current key when only it exists. */
function storedText(storage: Storage): string | null {
  const text = storage.getItem(LAST_AREA_KEY);
  if (text !== null) return text;
  const earlier = storage.getItem(LEGACY_LAST_AREA_KEY);
  if (earlier === null) return null;
  storage.setItem(LAST_AREA_KEY, earlier);
  storage.removeItem(LEGACY_LAST_AREA_KEY);
  return earlier;
}

export function loadLastArea(storage: Storage | undefined = pageStorage()): AreaId {
  try {
    const text = storage === undefined ? null : storedText(storage);
    if (text == null) return DEFAULT_AREA;
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return DEFAULT_AREA;
    const record = value as { lastSection?: unknown; version?: unknown };
    if (record.version !== 1 || !isAreaId(record.lastSection)) return DEFAULT_AREA;
    return record.lastSection;
  } catch {
    return DEFAULT_AREA;
  }
}

export function saveLastArea(id: AreaId, storage: Storage | undefined = pageStorage()): void {
  try {
    storage?.setItem(LAST_AREA_KEY, JSON.stringify({ lastSection: id, version: 1 }));
  } catch {
    // The remembered area is a convenience; a storage that refuses it changes nothing else.
  }
}
