import { describe, expect, it } from 'vitest';
import { formatSize } from './display.ts';
import type { PublicStorageStatus } from './nodeAccess.ts';
import {
  canSend,
  destinations,
  destinationUsable,
  fillColour,
  meterFor,
  removalWarning,
  routeNodes,
  selectedStorageName,
  windowSlider,
} from './storageRoute.ts';

function node(id: string, over: { online?: boolean; allowUploads?: boolean; quota?: number; used?: number; name?: string } = {}) {
  return {
    id,
    deviceName: over.name ?? `Phone ${id}`,
    online: over.online ?? true,
    policy: { allowUploads: over.allowUploads ?? true },
    spaces: { private: { quotaBytes: over.quota ?? 10_485_760, usedBytes: over.used ?? 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
  };
}

const NODES = routeNodes([node('n1'), node('n2', { online: false }), node('n3', { allowUploads: false }), node('n4', { quota: 0 }), { nope: 1 }, null]);
const PUBLIC_WITH: PublicStorageStatus = { limitBytes: 0, usedBytes: 100, reservedBytes: 20, nodeCandidates: [{ id: 'p1' } as never] };
const PUBLIC_WITHOUT: PublicStorageStatus = { ...PUBLIC_WITH, nodeCandidates: [] };

describe('storage route', () => {
  it('reads node records and skips what has no identifier', () => {
    expect(NODES.map((n) => n.id)).toEqual(['n1', 'n2', 'n3', 'n4']);
    expect(NODES[0]).toEqual({ id: 'n1', deviceName: 'Phone n1', online: true, allowUploads: true, privateQuotaBytes: 10_485_760, privateUsedBytes: 0 });
  });

  it.each([
    ['public', 'Public Dovrin'],
    ['n2', 'Phone n2'],
    ['gone', 'Dovrin unavailable'],
  ])('selection %s is named %s', (id, name) => expect(selectedStorageName(id, NODES)).toBe(name));

  it.each([
    ['public', PUBLIC_WITH, true],
    ['public', PUBLIC_WITHOUT, false],
    ['public', null, false],
    ['n1', null, true],
    ['n2', null, false],
    ['n3', null, false],
    ['gone', PUBLIC_WITH, false],
  ] as const)('route %s usable: %s', (id, status, usable) => expect(destinationUsable(id, NODES, status)).toBe(usable));

  it.each([
    [true, 'hi', 0, true],
    [true, '   ', 0, false],
    [true, '  ', 1, true],
    [false, 'hi', 1, false],
  ])('send with route %s, draft %j and %d files: %s', (route, draft, files, enabled) => expect(canSend(route, draft, files)).toBe(enabled));

  it('lists the public reserve and the nodes with private room', () => {
    expect(destinations(NODES, PUBLIC_WITHOUT)).toEqual([
      { id: 'public', name: 'Public Dovrin', detail: 'Shared 1 GB reserve', usable: false },
      { id: 'n1', name: 'Phone n1', detail: 'Private Dovrin', usable: true },
      { id: 'n2', name: 'Phone n2', detail: 'Offline', usable: false },
      { id: 'n3', name: 'Phone n3', detail: 'Private Dovrin', usable: false },
    ]);
  });

  it('measures capacity with the defaults where a figure is missing', () => {
    expect(meterFor('public', NODES, PUBLIC_WITH)).toMatchObject({ capacity: 1_073_741_824, used: 120 });
    expect(meterFor('public', NODES, { ...PUBLIC_WITH, limitBytes: 2048, usedBytes: 1024, reservedBytes: 0 })).toMatchObject({ capacity: 2048, used: 1024, percent: 50 });
    expect(meterFor('n4', NODES, null)).toMatchObject({ capacity: 1_048_576, used: 0 });
    expect(meterFor('n1', routeNodes([node('n1', { used: 20_971_520 })]), null)).toMatchObject({ percent: 100 });
  });

  it.each([
    [0, 'hsl(122 58% 42%)'],
    [50, 'hsl(61 58% 42%)'],
    [100, 'hsl(0 58% 42%)'],
    [150, 'hsl(0 58% 42%)'],
  ])('fill %d%% is coloured %s', (percent, colour) => expect(fillColour(percent)).toBe(colour));

  it.each([
    [1_073_741_824, 104_857_600, { min: 1, max: 1024, start: 100 }],
    [1_048_576, 104_857_600, { min: 1, max: 1, start: 1 }],
    [500_000, 0, { min: 1, max: 1, start: 1 }],
    [10_485_760, 2_621_440, { min: 1, max: 10, start: 3 }],
  ])('slider for capacity %d and window %d', (capacity, limit, slider) => expect(windowSlider(capacity, limit)).toEqual(slider));

  it('warns only when the window is smaller than the bytes in use', () => {
    expect(removalWarning(3_145_728, 1_048_576, (n) => formatSize(n))).toBe('Saving will remove approximately 2.0 MB of the oldest cloud messages.');
    expect(removalWarning(1_048_576, 1_048_576, (n) => formatSize(n))).toBeNull();
  });
});
