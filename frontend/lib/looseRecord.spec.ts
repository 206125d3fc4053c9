import { describe, expect, it } from 'vitest';
import { asRecord, fieldsOf, isRecord } from './looseRecord.ts';

describe('loose records', () => {
  const object = { id: 'a' };
  it.each([
    { value: object, record: true },
    { value: Object.create(null) as object, record: true },
    { value: ['a'], record: false },
    { value: [], record: false },
    { value: null, record: false },
    { value: undefined, record: false },
    { value: 'text', record: false },
    { value: 42, record: false },
  ])('$value is a record: $record', ({ value, record }) => {
    expect(isRecord(value)).toBe(record);
    expect(asRecord(value)).toBe(record ? value : null);
    expect(fieldsOf(value)).toEqual(record ? value : {});
  });

  it('hands the record itself back, not a copy', () => {
    expect(asRecord(object)).toBe(object);
    expect(fieldsOf(object)).toBe(object);
  });
});
