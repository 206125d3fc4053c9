import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { logMessage, loadLog, logKey, logText } from './activityLog.ts';

describe('loading the stored log', () => {
  const key = logKey('u1');
  const good = { at: 1, message: ' m ', operation: ' o ' };
  it.each([
    { case: 'nothing stored', stored: null, expected: [] },
    { case: 'not JSON', stored: '{', expected: [] },
    { case: 'not a list', stored: '{"at":1}', expected: [] },
    {
      case: 'foreign entries',
      stored: JSON.stringify([good, 7, null, [], { at: 'x', message: 'm', operation: 'o' }, { at: Infinity, message: 'm', operation: 'o' }, { at: 2, message: 3, operation: 'o' }, { at: 2, message: 'm' }]),
      expected: [{ at: 1, message: 'm', operation: 'o' }],
    },
    {
      case: 'long texts',
      stored: JSON.stringify([{ at: 1, message: 'm'.repeat(2_001), operation: 'o'.repeat(121) }]),
      expected: [{ at: 1, message: 'm'.repeat(2_000), operation: 'o'.repeat(120) }],
    },
  ])('$case', ({ stored, expected }) => {
    const storage = new MemoryStorage(stored === null ? {} : { [key]: stored });
    expect(loadLog(storage, 'u1')).toEqual(expected);
  });

  it('keeps the first 20 entries', () => {
    const entries = Array.from({ length: 25 }, (_, i) => ({ at: i, message: 'm', operation: 'o' }));
    const storage = new MemoryStorage({ [key]: JSON.stringify(entries) });
    expect(loadLog(storage, 'u1').map((e) => e.at)).toEqual(entries.slice(0, 20).map((e) => e.at));
  });

  it('reads only the owner\'s own key, the identifier as it is', () => {
    const storage = new MemoryStorage({ [logKey('U1')]: JSON.stringify([good]) });
    expect(loadLog(storage, 'u1')).toEqual([]);
    expect(key).toBe('quorlen.tamsel.errors.v1.u1');
  });
});

describe('failure messages', () => {
  it.each([
    { failure: '  Card not found. ', expected: 'Card not found.' },
    { failure: new Error(' No access. '), expected: 'No access.' },
    { failure: { message: 'plain object' }, expected: 'plain object' },
    { failure: '   ', expected: 'Fallback.' },
    { failure: 42, expected: 'Fallback.' },
  ])('$failure → $expected', ({ failure, expected }) => {
    expect(logMessage(failure, 'Fallback.')).toBe(expected);
  });
});

it('the copied log is one "[ISO time] operation: message" line per entry', () => {
  expect(
    logText([
      { at: Date.UTC(2026, 11, 16, 9, 30), message: 'Second.', operation: 'load cards' },
      { at: Date.UTC(2026, 11, 16, 9, 0), message: '<b>First</b>', operation: 'bootstrap' },
    ]),
  ).toBe('[2026-12-16T09:30:00.000Z] load cards: Second.\n[2026-12-16T09:00:00.000Z] bootstrap: <b>First</b>');
});
