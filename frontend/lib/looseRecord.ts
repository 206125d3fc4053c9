// Outside JSON is read field by field from loose records: an object whose fields are not
// trusted yet. An array or null is no record, so a reader never takes an index for a field.

export type LooseRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is LooseRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The value as a record, or null when it is none. */
export function asRecord(value: unknown): LooseRecord | null {
  return isRecord(value) ? value : null;
}

/** The value as a record, or an empty one, for readers whose every field has a default. */
export function fieldsOf(value: unknown): LooseRecord {
  return isRecord(value) ? value : {};
}
