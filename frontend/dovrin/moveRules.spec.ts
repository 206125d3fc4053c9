import { describe, expect, it } from 'vitest';
import { deferred, fakeDovrinGateway, nodeRecord, usage } from '../testing/nodeRecords.ts';
import type { NodeRecord } from './records.ts';
import {
  MOVE_NODES_MISSING,
  MOVE_NO_SPACE,
  MOVE_OFFLINE,
  MOVE_POLICY,
  MOVE_VERSION,
  DovrinState,
} from './DovrinState.ts';
import { NodeRegistry } from './NodeRegistry.ts';
import {
  format_byte_size,
  free_space_bytes,
  is_move_target_eligible,
  move_bytes_text,
  move_phase_text,
  move_progress_percent,
  move_target_status,
  supports_storage_move,
} from './moveRules.ts';
import type { MoveProgress } from './storageMove.ts';
import type { DovrinOperation } from './DovrinState.ts';
import { destinations_text, move_dialog_state } from './moveDialog.ts';

const GB = 1_000_000_000;
const version = (appVersion: string | null) => nodeRecord('v', { metrics: { ...nodeRecord('v').metrics, appVersion } });
const spaces = (privateQuota: number, privateUsed: number, publicQuota: number, publicUsed: number): Partial<NodeRecord> => ({
  spaces: { private: { quotaBytes: privateQuota, usedBytes: privateUsed }, public: { quotaBytes: publicQuota, usedBytes: publicUsed } },
});

describe('which node may take the content', () => {
  it.each([
    ['0.2.6', true],
    ['0.2.6-beta', true],
    ['0.2.6+build', true],
    ['0.2.10', true],
    ['0.3.0', true],
    ['1.0.0', true],
    ['0.2.5', false],
    ['0.2', false],
    ['0.2.6x', false],
    [null, false],
  ])('version %s moves: %s', (text, supported) => expect(supports_storage_move(version(text))).toBe(supported));

  const source = nodeRecord('s', spaces(6 * GB, 2 * GB, 4 * GB, 1 * GB));
  it.each<[string, NodeRecord, Partial<NodeRecord>, string]>([
    ['source offline comes first', { ...source, online: false }, { online: false }, 'Source offline'],
    ['target offline', source, { online: false, metrics: version('0.1.0').metrics }, 'Offline'],
    ['old target', source, { metrics: version('0.2.5').metrics }, 'Update Dovrin to 0.2.6+'],
    ['no version on the source', { ...source, metrics: version(null).metrics }, {}, 'Update Dovrin to 0.2.6+'],
    ['source refusing downloads', { ...source, policy: { ...source.policy, allowDownloads: false } }, { policy: { ...source.policy, allowUploads: false } }, 'Downloads disabled on source'],
    ['target refusing uploads', source, { policy: { ...source.policy, allowUploads: false } }, 'Uploads disabled'],
    ['public content larger than the free public room', source, spaces(6 * GB, 0, 1 * GB, 0.5 * GB), 'Not enough space'],
    ['over-full in a space the source does not use', nodeRecord('s', spaces(6 * GB, 2 * GB, 4 * GB, 0)), spaces(6 * GB, 0, 1 * GB, 2 * GB), 'Available'],
    ['room in both', source, spaces(6 * GB, 0, 4 * GB, 0), 'Available'],
  ])('%s: %s', (_name, from, change, status) => {
    const target = nodeRecord('t', change);
    expect(move_target_status(from, target)).toBe(status);
    expect(is_move_target_eligible(from, target)).toBe(status === 'Available');
  });

  it('free room never counts below zero', () => {
    expect(free_space_bytes(nodeRecord('t', spaces(10, 15, 10, 4)), 'private')).toBe(0);
    expect(free_space_bytes(nodeRecord('t', spaces(10, 15, 10, 4)), 'public')).toBe(6);
  });
});

describe('the move dialog figures', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1023, '1023 B'],
    [1536, '1.50 KB'],
    [15360, '15.0 KB'],
    [102400, '100 KB'],
    [3 * 1024 ** 3, '3.00 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('%s bytes read %s', (bytes, text) => expect(format_byte_size(bytes)).toBe(text));

  const p = (change: Partial<MoveProgress>): MoveProgress => ({ completedBytes: 0, currentItem: 0, phase: 'copying', totalBytes: 100, totalItems: 3, ...change });
  it.each<[string, MoveProgress | undefined, number, string, string]>([
    ['no progress yet', undefined, 0, 'Preparing transfer…', 'Preparing content transfer…'],
    ['first item', p({}), 0, 'Copying item 1 of 3…', '0 B of 100 B copied'],
    ['half way, rounding halves up', p({ completedBytes: 405, totalBytes: 1000, currentItem: 1 }), 41, 'Copying item 2 of 3…', '405 B of 1000 B copied'],
    ['all copied', p({ completedBytes: 100, currentItem: 3 }), 100, 'Content copied', '100 B of 100 B copied'],
    ['empty source while copying', p({ totalBytes: 0, totalItems: 0 }), 0, 'Content copied', 'Preparing content transfer…'],
    ['empty source committing', p({ totalBytes: 0, totalItems: 0, phase: 'committing' }), 100, 'Updating storage routes…', 'Preparing content transfer…'],
    ['removing', p({ completedBytes: 100, currentItem: 3, phase: 'removing' }), 100, 'Removing source copies…', '100 B of 100 B copied'],
  ])('%s', (_name, progress, percent, phase, bytes) => {
    expect([move_progress_percent(progress), move_phase_text(progress), move_bytes_text(progress)]).toEqual([percent, phase, bytes]);
  });
});

describe('DovrinState.moveStorage', () => {
  function area(nodes: NodeRecord[], answers: Parameters<typeof fakeDovrinGateway>[0] = {}) {
    const fake = fakeDovrinGateway({ refreshUsage: async () => usage(0, 0), ...answers });
    const registry = new NodeRegistry();
    const state = new DovrinState(fake.gateway, registry);
    registry.subscribe((list) => state.update((s) => ({ ...s, nodes: [...list] })));
    registry.replace(nodes);
    return { ...fake, state };
  }
  const a = nodeRecord('a', spaces(6 * GB, 2 * GB, 4 * GB, 1 * GB));
  const b = nodeRecord('b', spaces(6 * GB, 0, 4 * GB, 0));

  it.each<[string, NodeRecord[], string, string | null]>([
    ['the same node twice: refused without a word', [a, b], 'a', null],
    ['a node not listed', [a], 'b', MOVE_NODES_MISSING],
    ['version before being offline', [a, { ...b, online: false, metrics: version('0.2.5').metrics }], 'b', MOVE_VERSION],
    ['offline before the policy', [a, { ...b, online: false, policy: { ...b.policy, allowUploads: false } }], 'b', MOVE_OFFLINE],
    ['policy before the space', [a, { ...b, policy: { ...b.policy, allowUploads: false }, ...spaces(0, 0, 0, 0) }], 'b', MOVE_POLICY],
    ['not enough room', [a, nodeRecord('b', spaces(1 * GB, 0, 4 * GB, 0))], 'b', MOVE_NO_SPACE],
  ])('%s', async (_name, nodes, targetId, error) => {
    const t = area(nodes);
    expect(await t.state.moveStorage('a', targetId)).toBe(false);
    expect(t.state.snapshot.error).toBe(error);
    expect(t.count('moveStorage')).toBe(0);
  });

  it('a target over-full in a space the source does not use is not refused', async () => {
    const source = nodeRecord('a', spaces(6 * GB, 2 * GB, 4 * GB, 0));
    const t = area([source, nodeRecord('b', spaces(6 * GB, 0, 1 * GB, 3 * GB))], { moveStorage: async () => ({ movedItems: 0 }) });
    expect(await t.state.moveStorage('a', 'b')).toBe(true);
  });

  it('shows the move with its progress, refuses another change meanwhile, then reads both nodes again', async () => {
    const running = deferred<{ movedItems: number }>();
    let report: ((p: MoveProgress) => void) | undefined;
    const t = area([a, b], {
      moveStorage: (async (_s: string, _t: string, onProgress: (p: MoveProgress) => void) => {
        report = onProgress;
        return running.promise;
      }) as never,
    });
    const moving = t.state.moveStorage('a', 'b');
    expect(t.state.snapshot.operation).toEqual({ nodeId: 'a', targetNodeId: 'b', type: 'move' });
    report!({ completedBytes: 1, currentItem: 0, phase: 'copying', totalBytes: 2, totalItems: 1 });
    expect(t.state.snapshot.operation?.progress?.completedBytes).toBe(1);
    expect(await t.state.renameNode('a', 'x')).toBe(false);
    running.resolve({ movedItems: 1 });
    expect(await moving).toBe(true);
    expect(t.calls.filter((c) => c.method === 'refreshUsage').map((c) => c.args[0])).toEqual(['a', 'b']);
    expect(t.state.snapshot.operation).toBeNull();
  });

  it('a failure shows its text; a sign-out during the move drops progress and the end', async () => {
    const t = area([a, b], { moveStorage: async () => Promise.reject('Dovrin storage move upload failed.') });
    expect(await t.state.moveStorage('a', 'b')).toBe(false);
    expect([t.state.snapshot.error, t.state.snapshot.operation]).toEqual(['Dovrin storage move upload failed.', null]);

    const running = deferred<{ movedItems: number }>();
    let report: ((p: MoveProgress) => void) | undefined;
    const u = area([a, b], {
      moveStorage: (async (_s: string, _t: string, onProgress: (p: MoveProgress) => void) => {
        report = onProgress;
        return running.promise;
      }) as never,
    });
    const moving = u.state.moveStorage('a', 'b');
    u.state.reset();
    report!({ completedBytes: 1, currentItem: 0, phase: 'copying', totalBytes: 2, totalItems: 1 });
    running.resolve({ movedItems: 1 });
    expect(await moving).toBe(true);
    expect(u.state.snapshot.operation).toBeNull();
    expect(u.count('refreshUsage')).toBe(0);
  });
});

describe('the move dialog views', () => {
  const source = nodeRecord('a', spaces(6 * GB, 1 * GB, 4 * GB, 0));
  const ready = nodeRecord('b', spaces(6 * GB, 0, 4 * GB, 0));
  const offline = nodeRecord('c', { online: false });
  it.each<[string, NodeRecord[], DovrinOperation | null, string | null, [string, string, number, string | null]]>([
    ['nothing chosen', [source, ready, offline], null, null, ['choose', 'Move all content', 1, null]],
    ['a target chosen', [source, ready, offline], null, 'b', ['confirm', 'Confirm content move', 1, 'b']],
    ['the source chosen as its own target', [source, ready], null, 'a', ['choose', 'Move all content', 1, null]],
    ['the chosen target left the list', [source, offline], null, 'b', ['choose', 'Move all content', 0, null]],
    ['alone in the list', [source], null, null, ['choose', 'Move all content', 0, null]],
    ['this node moving', [source, ready], { nodeId: 'a', targetNodeId: 'b', type: 'move' }, 'b', ['progress', 'Moving content', 1, 'b']],
    ['another change running', [source, ready], { nodeId: 'a', type: 'rename' }, 'b', ['confirm', 'Confirm content move', 1, 'b']],
  ])('%s', (_name, nodes, operation, chosen, [view, title, eligible, target]) => {
    const shown = move_dialog_state(source, nodes, operation, chosen);
    expect([shown.view, shown.title, shown.eligible, shown.target?.id ?? null]).toEqual([view, title, eligible, target]);
  });

  it('counts destinations in the singular for one', () => {
    expect([destinations_text(0), destinations_text(1), destinations_text(2)]).toEqual([
      '0 destinations available',
      '1 destination available',
      '2 destinations available',
    ]);
  });
});
