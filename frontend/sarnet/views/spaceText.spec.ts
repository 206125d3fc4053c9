import { describe, expect, it } from 'vitest';
import {
  add_tier_options,
  can_create_space,
  can_join_space,
  format_storage_size,
  initial_storage_choice,
  invite_expiry_text,
  invite_usage_text,
  invite_uses_value,
  name_initial,
  room_number,
  space_initials,
  tier_meter_percent,
} from './spaceText.ts';
import { tier } from '../state/fakeServices.ts';

const NOW = 1_800_000_000_000;
const node = (nodeId: string, online = true, availableBytes = 5 * 1_073_741_824) => ({ nodeId, deviceName: `Box ${nodeId}`, online, availableBytes });
const open = { alreadyCreated: false, available: true, limitBytes: 1_073_741_824 };
const closed = { alreadyCreated: true, available: false, limitBytes: 1_073_741_824 };

describe('names', () => {
  it.each([
    ['two words', '  design   circle team ', 'DC'],
    ['one word', 'quorlen', 'Q'],
    ['empty', '   ', ''],
    ['an emoji first', '😀 party', '😀P'],
    ['an emoji word alone', '🎉', '🎉'],
  ])('space_initials of %s', (_name, input, expected) => {
    expect(space_initials(input)).toBe(expected);
  });

  it.each([
    ['ana', 'A'],
    ['', '?'],
    ['😀x', '😀'],
  ])('name_initial of %j', (input, expected) => {
    expect(name_initial(input)).toBe(expected);
  });
});

describe('sizes and counts', () => {
  it.each([
    [1_073_741_824, '1 GB'],
    [1.5 * 1_073_741_824, '1.5 GB'],
    [10 * 1_073_741_824, '10 GB'],
    [1_073_741_823, '1024 MB'],
    [5 * 1_048_576, '5 MB'],
    [0, '0 MB'],
    [-50, '0 MB'],
  ])('format_storage_size(%d)', (bytes, expected) => {
    expect(format_storage_size(bytes)).toBe(expected);
  });

  it.each([
    ['null', null, 'Never expires'],
    ['in the past', NOW / 1000 - 3600, 'Expires today'],
    ['1.2 days ahead', NOW / 1000 + 1.2 * 86400, '2d remaining'],
    ['exactly a day ahead', NOW / 1000 + 86400, '1d remaining'],
  ])('invite_expiry_text %s', (_name, expiresAt, expected) => {
    expect(invite_expiry_text(expiresAt, NOW)).toBe(expected);
  });

  it('shows uses without a slash for an unlimited invite', () => {
    expect(invite_usage_text(4, 0)).toBe('4');
    expect(invite_usage_text(4, 10)).toBe('4/10');
  });

  it.each([
    ['', 0],
    ['0', 0],
    ['25', 25],
    ['1000', 1000],
    ['1001', null],
    ['2.5', null],
    ['-1', null],
    ['1e3', null],
    [7, 7],
  ])('maximum uses %j sends %j', (text, expected) => {
    expect(invite_uses_value(text)).toBe(expected);
  });

  it.each([
    [0, '01'],
    [8, '09'],
    [9, '10'],
  ])('room position %d reads %s', (index, expected) => {
    expect(room_number(index)).toBe(expected);
  });

  it.each([
    ['half used', 512, 1024, 50],
    ['over its limit', 2048, 1024, 100],
    ['a zero limit', 10, 0, 0],
  ])('tier meter %s', (_name, usedBytes, limitBytes, expected) => {
    expect(tier_meter_percent({ usedBytes, limitBytes })).toBe(expected);
  });
});

describe('create and join forms', () => {
  it.each([
    ['public available and a usable node: public, first usable node', open, [node('off', false), node('n1')], { storage: 'public', nodeId: 'n1' }],
    ['neither: private with no node', closed, [node('off', false), node('full', true, 0)], { storage: 'private', nodeId: '' }],
  ])('the choice on opening: %s', (_name, option, nodes, expected) => {
    expect(initial_storage_choice(option, nodes)).toEqual(expected);
  });

  it.each([
    ['a good public choice', 'Design', { storage: 'public', nodeId: '' }, open, true],
    ['one letter with blanks around', '  D  ', { storage: 'public', nodeId: '' }, open, false],
    ['public no longer available', 'Design', { storage: 'public', nodeId: '' }, closed, false],
    ['a usable node', 'Design', { storage: 'private', nodeId: 'n1' }, closed, true],
    ['an offline node', 'Design', { storage: 'private', nodeId: 'off' }, open, false],
    ['a full node', 'Design', { storage: 'private', nodeId: 'full' }, open, false],
    ['an unlisted node', 'Design', { storage: 'private', nodeId: 'gone' }, open, false],
  ] as const)('create is sendable with %s: %s', (_name, name, choice, option, expected) => {
    const nodes = [node('n1'), node('off', false), node('full', true, 0)];
    expect(can_create_space(name, { ...choice }, option, nodes, false)).toBe(expected);
    expect(can_create_space(name, { ...choice }, option, nodes, true)).toBe(false);
  });

  it.each([
    ['  SRN-12345  ', false],
    ['SRN-123456', true],
    ['srn-abcde-fghij', true],
  ])('join code %j sendable: %s', (code, expected) => {
    expect(can_join_space(code, false)).toBe(expected);
  });
});

describe('add-tier choices', () => {
  it('offers the public pool only without a public tier and while available, and skips taken nodes', () => {
    const tiers = [tier('t1', 'private', { nodeId: 'n1' })];
    const nodes = [node('n1'), node('n2', false, 0)];
    expect(add_tier_options(tiers, open, nodes).map((o) => o.value)).toEqual(['public', 'n2']);
    expect(add_tier_options([...tiers, tier('t2', 'public')], open, nodes).map((o) => o.value)).toEqual(['n2']);
    expect(add_tier_options(tiers, closed, nodes)[0].label).toBe('Box n2 · 0 MB available');
  });
});
