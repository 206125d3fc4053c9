import { describe, expect, it } from 'vitest';
import { nodeRecord } from '../testing/nodeRecords.ts';
import { fleet_summary } from './fleetSummary.ts';
import { format_bytes, free_bytes, host_platform_text, host_version_text, relative_time, storage_note } from './nodeFigures.ts';
import { field_grade, grade, health_hue, health_score, health_tint } from './nodeHealth.ts';
import type { NodeMetrics, NodeRecord } from './records.ts';
import { clamp_public_quota, filled_percent, mixed_public_quota, space_mode, split_note, supports_separate_spaces } from './spaceSplit.ts';
import { telemetry_cards } from './telemetryCards.ts';

const GB = 1_000_000_000;
const withMetrics = (metrics: Partial<NodeMetrics>, change: Partial<NodeRecord> = {}) =>
  nodeRecord('n', { ...change, metrics: { ...nodeRecord('n').metrics, ...metrics } });
const linuxBare = withMetrics({ androidSdk: null, appVersion: '0.3.0', batteryPercent: null, charging: null, networkType: null, coordinatorLatencyMs: null });
const split = (quota: number, privateUsed: number, publicUsed: number, publicQuota = 0) =>
  nodeRecord('n', {
    quotaBytes: quota,
    spaces: { private: { quotaBytes: quota - publicQuota, usedBytes: privateUsed }, public: { quotaBytes: publicQuota, usedBytes: publicUsed } },
  });

describe('format_bytes', () => {
  it.each([
    [2_500_000_000, false, '2.33 GB'],
    [153_600, false, '150 KB'],
    [1023, false, '1023 B'],
    [1024, false, '1.00 KB'],
    [10 * 1024, false, '10.0 KB'],
    [0, false, '0 B'],
    [5 * 1024 ** 5, false, '5120 TB'],
    [1_500_000, true, '1.43 MB/s'],
    [null, false, 'Waiting for host'],
  ])('%s → %s', (value, rate, want) => {
    expect(format_bytes(value, rate)).toBe(want);
  });
});

describe('relative_time', () => {
  const now = 1_700_000_000_000;
  const ago = (seconds: number) => now / 1000 - seconds;
  it.each([
    [30, 'Just now'],
    [44, 'Just now'],
    [45, '0m ago'],
    [59 * 60 + 59, '59m ago'],
    [2 * 3600 + 50 * 60, '2h ago'],
    [3 * 86_400, '3d ago'],
    [-300, 'Just now'], // a host clock ahead of ours
  ])('%s s ago reads "%s"', (seconds, want) => {
    expect(relative_time(ago(seconds), now)).toBe(want);
  });
});

describe('health', () => {
  it.each([
    { name: 'battery 78% charging caps at 1', node: withMetrics({ batteryPercent: 78, charging: true }), field: 'battery', score: 1, grade: 'Excellent' },
    { name: 'battery 8% is empty', node: withMetrics({ batteryPercent: 8, charging: false }), field: 'battery', score: 0, grade: 'Poor' },
    { name: 'memory a quarter free', node: withMetrics({ memoryAvailableBytes: 2, memoryTotalBytes: 8 }), field: 'memory', score: (0.25 - 0.04) / 0.36, grade: 'Fair' },
    { name: 'memory unknown total', node: withMetrics({ memoryTotalBytes: null }), field: 'memory', score: null, grade: 'Waiting for data' },
    { name: 'metered wifi', node: withMetrics({ networkType: 'wifi', networkMetered: true }), field: 'connection', score: 0.65, grade: 'Good' },
    { name: 'no network type', node: withMetrics({ networkType: null }), field: 'connection', score: 0, grade: 'Poor' },
    { name: 'an unknown network type scores as other', node: withMetrics({ networkType: 'satellite' }), field: 'connection', score: 0.42, grade: 'Weak' },
    { name: 'latency at the low mark', node: withMetrics({ coordinatorLatencyMs: 18 }), field: 'latency', score: 1, grade: 'Excellent' },
    { name: 'latency at the high mark', node: withMetrics({ coordinatorLatencyMs: 650 }), field: 'latency', score: 0, grade: 'Poor' },
    { name: 'download at the top', node: withMetrics({ networkDownBps: 120_000_000 }), field: 'download', score: 1, grade: 'Excellent' },
    { name: 'upload of zero', node: withMetrics({ networkUpBps: 0 }), field: 'upload', score: 0, grade: 'Poor' },
    { name: 'disk read not measured', node: withMetrics({ diskReadBps: null }), field: 'read', score: null, grade: 'Waiting for data' },
    { name: 'offline scores 0', node: withMetrics({ diskWriteBps: 250_000_000 }, { online: false }), field: 'write', score: 0, grade: 'Poor' },
    { name: 'batteryless Linux battery', node: linuxBare, field: 'battery', score: null, grade: 'Not applicable' },
    { name: 'batteryless Linux offline battery', node: { ...linuxBare, online: false }, field: 'battery', score: 0, grade: 'Not applicable' },
  ] as const)('$name', ({ node, field, score, grade: want }) => {
    const got = health_score(node, field);
    if (score === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(score, 6);
    expect(field_grade(node, field)).toBe(want);
  });

  it.each([
    [0.85, 'Excellent'],
    [0.8499, 'Good'],
    [0.65, 'Good'],
    [0.45, 'Fair'],
    [0.25, 'Weak'],
    [0.2499, 'Poor'],
  ])('grade of %s is %s', (score, want) => expect(grade(score)).toBe(want));

  it.each([
    [0, 342],
    [-1, 342],
    [0.07, 355], // halfway from 342 to 368: 355
    [0.12, 4], // past 360 wraps below 30
    [0.14, 8],
    [0.25, 27],
    [0.58, 76],
    [1, 145],
    [2, 145],
  ])('hue of %s is %s', (score, hue) => expect(health_hue(score)).toBe(hue));

  it('tints a scored card with its hue and an unscored one with the palette', () => {
    expect(health_tint(1)).toEqual({
      '--health-bg': 'color-mix(in srgb, hsl(145 52% 62%) 9%, var(--sui-bg))',
      '--health-border': 'transparent',
      '--health-accent': 'hsl(145 43% 42%)',
      '--health-icon': 'color-mix(in srgb, hsl(145 52% 62%) 14%, var(--sui-bg))',
    });
    expect(health_tint(null)['--health-accent']).toBe('var(--sui-text-light)');
  });
});

describe('hosts and storage texts', () => {
  it.each([
    { name: 'Android host', node: withMetrics({}), version: 'Dovrin 0.2.6', platform: 'Android API 34' },
    { name: 'Linux host', node: linuxBare, version: 'Linux Dovrin 0.3.0', platform: 'Linux host · server telemetry' },
    { name: 'legacy host', node: withMetrics({ appVersion: null, androidSdk: null }), version: 'Legacy host', platform: 'Basic telemetry' },
  ])('$name', ({ node, version, platform }) => {
    expect(host_version_text(node)).toBe(version);
    expect(host_platform_text(node)).toBe(platform);
  });

  it('never shows negative free space, and puts the device figure before the first full stop', () => {
    const full = nodeRecord('n', { quotaBytes: 1024, usedBytes: 4096, metrics: { ...nodeRecord('n').metrics, storageAvailableBytes: 2048 } });
    expect(free_bytes(full)).toBe(0);
    expect(storage_note(full)).toBe(
      '0 B remains inside the selected limit · 2.00 KB free on device. Partial uploads idle for 24 hours are removed automatically.',
    );
  });

  it('telemetry texts of a batteryless Linux host and of an Android host', () => {
    const linux = telemetry_cards(linuxBare, null).map((card) => card.value);
    expect(linux.slice(0, 4)).toEqual(['Not available on Linux', '1.86 GB free of 7.45 GB', 'Awaiting telemetry', 'Awaiting telemetry']);
    const android = telemetry_cards(withMetrics({ charging: true, networkType: 'cellular', networkMetered: true }), null);
    expect(android.map((card) => card.value)).toEqual([
      '80% · charging',
      '1.86 GB free of 7.45 GB',
      'Cellular · metered',
      '40 ms to coordinator',
      '19.1 MB/s',
      '4.77 MB/s',
      'Run quick test',
      'Run quick test',
    ]);
  });

  it('shows the quick test state only on the tested node', () => {
    const fields = { battery: 'ready', memory: 'loading', connection: 'error', latency: 'ready', download: 'ready', upload: 'ready', read: 'ready', write: 'ready' } as const;
    expect(telemetry_cards(nodeRecord('n'), { nodeId: 'n', fields }).slice(0, 3).map((c) => c.state)).toEqual(['ready', 'loading', 'error']);
    expect(telemetry_cards(nodeRecord('other'), { nodeId: 'n', fields })[1]!.state).toBeNull();
  });
});

describe('space split', () => {
  it.each([
    { name: '100 GB with 70 GB private used', node: split(100 * GB, 70 * GB, 10 * GB), want: 30 * GB },
    { name: 'half of an odd total is whole bytes', node: split(1_000_001, 0, 0), want: 500_000 },
    { name: 'public use above half wins', node: split(100, 10, 80), want: 80 },
    { name: 'private over quota leaves nothing', node: split(100, 150, 0), want: 0 },
  ])('Public + Private: $name', ({ node, want }) => {
    expect(mixed_public_quota(node)).toBe(want);
  });

  it.each([
    [0, 'Private'],
    [-5, 'Private'],
    [1, 'Public + Private'],
    [100, 'Public'],
    [120, 'Public'],
  ])('public quota %s on a 100-byte node is %s', (q, mode) => expect(space_mode(split(100, 0, 0), q)).toBe(mode));

  it.each([
    [50.7, 50],
    [-3, 0],
    [101, 100],
    [Number.NaN, 0],
  ])('the slider value %s becomes %s', (value, want) => expect(clamp_public_quota(split(100, 0, 0), value)).toBe(want));

  it.each([
    ['0.1.0', true],
    ['0.1', true],
    ['1.0.0', true],
    ['0.0.9', false],
    ['0.10-beta', false], // a version needs "." or the end after the minor number
    [null, false],
  ])('separate spaces on %s: %s', (appVersion, want) => expect(supports_separate_spaces(withMetrics({ appVersion }))).toBe(want));

  it.each([
    { node: withMetrics({ appVersion: null }), q: 0, note: 'Install Dovrin 0.1.0 or newer on this host to enable separate spaces.' },
    { node: split(100, 5, 0), q: 100, note: 'Private content will be moved into Public and become publicly writable under its author permissions.' },
    { node: split(100, 0, 5), q: 0, note: 'Public content will be moved into Private; future writes will become owner-only.' },
    { node: split(100, 5, 5), q: 50, note: 'Both spaces use separate directories, quotas and write permissions.' },
  ])('note for public $q', ({ node, q, note }) => expect(split_note(node, q)).toBe(note));

  it.each([
    [0, 0, 0],
    [5, 0, 100],
    [25, 100, 25],
    [500, 100, 100],
  ])('%s stored in %s reads %s%% filled', (used, allocation, want) => expect(filled_percent(used, allocation)).toBe(want));
});

describe('fleet summary', () => {
  it('adds up the fleet and names mixed modes', () => {
    const summary = fleet_summary([split(1024, 0, 0, 0), { ...split(1024, 256, 256, 1024), online: false, usedBytes: 512 }]);
    expect(summary).toMatchObject({ count: 2, online: 1, allocated: '2.00 KB', mode: 'Mixed modes', modeNote: 'across your devices' });
  });

  it.each([
    { nodes: [split(100, 0, 0, 50)], mode: 'Public + Private', note: 'current node mode' },
  ])('$mode', ({ nodes, mode, note }) => {
    expect(fleet_summary(nodes)).toMatchObject({ mode, modeNote: note });
  });
});
