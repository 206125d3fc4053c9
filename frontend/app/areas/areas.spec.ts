import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { accountButtons, areaLabel, areasForRole, communicationTabs, primaryTabs, resolveArea } from './areas.ts';
import { LAST_AREA_KEY, LEGACY_LAST_AREA_KEY, loadLastArea, saveLastArea } from './lastArea.ts';

const ids = (list: { id: string }[]) => list.map((a) => a.id);
const ALL = ['strell', 'pelta', 'sarnet', 'dovrin', 'fennick', 'tamsel', 'sollery', 'harnwick', 'selfa'];

describe('area table', () => {
  it.each([
    { role: 'superadmin', expected: ALL },
    { role: 'user', expected: ALL.filter((id) => id !== 'harnwick') },
    { role: 'moderator', expected: ALL.filter((id) => id !== 'harnwick') },
    { role: undefined, expected: ALL.filter((id) => id !== 'harnwick') },
  ])('offers the role $role its areas in table order', ({ role, expected }) => {
    expect(ids(areasForRole(role))).toEqual(expected);
  });

  it.each([
    { id: 'harnwick', role: 'superadmin', expected: 'harnwick' },
    { id: 'harnwick', role: 'user', expected: 'strell' },
    { id: 'sollery', role: null, expected: 'sollery' },
    { id: 'nowhere', role: 'superadmin', expected: 'strell' },
  ])('resolves $id for $role to $expected', ({ id, role, expected }) => {
    expect(resolveArea(id, role)).toBe(expected);
  });

  it('labels known areas and falls back to the brand', () => {
    expect(areaLabel('fennick')).toBe('Fennick');
    expect(areaLabel('elsewhere')).toBe('Quorlen');
  });

  it('splits the list into the header groups', () => {
    const admin = areasForRole('superadmin');
    expect(ids(primaryTabs(admin))).toEqual(['strell', 'dovrin', 'fennick', 'tamsel']);
    expect(ids(communicationTabs(admin))).toEqual(['sarnet', 'pelta']);
    expect(ids(accountButtons(admin))).toEqual(['harnwick', 'selfa']);
    expect(ids(accountButtons(areasForRole('user')))).toEqual(['selfa']);
  });
});

describe('remembered area', () => {
  it.each([
    { case: 'nothing stored', stored: null, expected: 'strell' },
    { case: 'a valid value', stored: '{"lastSection":"tamsel","version":1}', expected: 'tamsel' },
    { case: 'version 2', stored: '{"lastSection":"tamsel","version":2}', expected: 'strell' },
    { case: 'an unknown area', stored: '{"lastSection":"atlas","version":1}', expected: 'strell' },
    { case: 'not JSON', stored: 'tamsel', expected: 'strell' },
    { case: 'not an object', stored: '"tamsel"', expected: 'strell' },
    { case: 'harnwick, offered later by role', stored: '{"lastSection":"harnwick","version":1}', expected: 'harnwick' },
  ])('$case loads as $expected', ({ stored, expected }) => {
    const storage = new MemoryStorage(stored === null ? {} : { [LAST_AREA_KEY]: stored });
    expect(loadLastArea(storage)).toBe(expected);
  });

  it.each([
    { case: 'only the earlier key', current: null, earlier: '{"lastSection":"tamsel","version":1}', expected: 'tamsel', kept: '{"lastSection":"tamsel","version":1}', earlierLeft: null },
    { case: 'an invalid earlier value', current: null, earlier: 'tamsel', expected: 'strell', kept: 'tamsel', earlierLeft: null },
    { case: 'both keys', current: '{"lastSection":"dovrin","version":1}', earlier: '{"lastSection":"tamsel","version":1}', expected: 'dovrin', kept: '{"lastSection":"dovrin","version":1}', earlierLeft: '{"lastSection":"tamsel","version":1}' },
  ])('reads $case once and moves it to the current key', ({ current, earlier, expected, kept, earlierLeft }) => {
    const storage = new MemoryStorage({ ...(current === null ? {} : { [LAST_AREA_KEY]: current }), [LEGACY_LAST_AREA_KEY]: earlier });
    expect(loadLastArea(storage)).toBe(expected);
    expect(storage.getItem(LAST_AREA_KEY)).toBe(kept);
    expect(storage.getItem(LEGACY_LAST_AREA_KEY)).toBe(earlierLeft);
    // A second load reads the current key alone.
    expect(loadLastArea(storage)).toBe(expected);
  });

  it('stores the value with its keys in order and ignores a refusing storage', () => {
    const storage = new MemoryStorage();
    saveLastArea('dovrin', storage);
    expect(storage.getItem(LAST_AREA_KEY)).toBe('{"lastSection":"dovrin","version":1}');
    storage.failWrites = true;
    expect(() => saveLastArea('pelta', storage)).not.toThrow();
    expect(loadLastArea(undefined)).toBe('strell');
  });
});
