import { DEFAULT_AREA, isAreaId, type AreaId } from './areas.ts';

export const LAST_AREA_KEY = 'quorlen.app.v1';

function defaultStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function loadLastArea(storage: Storage | undefined = defaultStorage()): AreaId {
  try {
    const text = storage?.getItem(LAST_AREA_KEY);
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

export function saveLastArea(id: AreaId, storage: Storage | undefined = defaultStorage()): void {
  try {
    storage?.setItem(LAST_AREA_KEY, JSON.stringify({ lastSection: id, version: 1 }));
  } catch {
    // The remembered area is a convenience; a storage that refuses it changes nothing else.
  }
}
