import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeDovrinGateway, nodeRecord, usage, type Deferred } from '../testing/nodeRecords.ts';
import { DovrinArea } from './DovrinArea.ts';
import { DovrinState, EMPTY_NAME, LIST_TIMED_OUT, SPLIT_OUT_OF_RANGE, type DovrinSnapshot } from './DovrinState.ts';
import { NodeRegistry } from './NodeRegistry.ts';
import type { NodeRecord, NodeUsage } from './records.ts';

const GB = 1_000_000_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Runs the state inside its area so publishes reach a recorder, as on the page. */
function entered(answers: Parameters<typeof fakeDovrinGateway>[0], registry = new NodeRegistry()) {
  const fake = fakeDovrinGateway(answers);
  const area = new DovrinArea(fake.gateway, registry);
  const seen: DovrinSnapshot[] = [];
  area.subscribe((snapshot) => snapshot && seen.push(snapshot));
  return { ...fake, area, state: area.state, seen, registry };
}

const listOf = (...nodes: NodeRecord[]) => () => Promise.resolve(nodes);
const usageOf = (value: NodeUsage) => () => Promise.resolve(value);

describe('refresh scheduling', () => {
  it.each([
    { name: 'entering 10 s after a refresh makes no request', after: 10_000, lists: 1, later: [] as string[] },
    // b's usage was read again at 12 s, so only a's is old enough to read
    { name: 'entering 20 s after reads the list and only usage older than 15 s', after: 20_000, lists: 2, later: ['a'] },
  ])('$name', async ({ after, lists, later }) => {
    const t = entered({ listNodes: listOf(nodeRecord('a'), nodeRecord('b')), refreshUsage: usageOf(usage(1, 2)) });
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    t.area.stop();
    await vi.advanceTimersByTimeAsync(Math.min(after, 12_000));
    if (after > 12_000) {
      await t.state.refreshNodeUsage('b');
      await vi.advanceTimersByTimeAsync(after - 12_000);
    }
    const before = t.calls.filter((c) => c.method === 'refreshUsage').length;
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.count('listNodes')).toBe(lists);
    expect(t.calls.filter((c) => c.method === 'refreshUsage').slice(before).map((c) => c.args[0])).toEqual(later);
  });

  it('Refresh during a quiet refresh joins it: no loading phase, no usage read', async () => {
    const list = deferred<NodeRecord[]>();
    const t = entered({ listNodes: vi.fn().mockResolvedValueOnce([nodeRecord('a')]).mockReturnValue(list.promise), refreshUsage: usageOf(usage(1, 1)) });
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(60_000); // the minute timer starts a quiet refresh
    const phases = t.seen.length;
    const joined = t.state.refresh();
    list.resolve([nodeRecord('a', { deviceName: 'Later' })]);
    await joined;
    expect(t.count('listNodes')).toBe(2);
    expect(t.count('refreshUsage')).toBe(1);
    expect(t.seen.slice(phases).map((s) => s.phase)).not.toContain('loading');
    expect(t.state.snapshot.nodes[0]!.deviceName).toBe('Later');
  });

  it('the minute timer refreshes only while the page is visible, and becoming visible refreshes quietly', async () => {
    const page = Object.assign(new EventTarget(), { visibilityState: 'hidden' });
    vi.stubGlobal('document', page);
    const t = entered({ listNodes: listOf(nodeRecord('a')), refreshUsage: usageOf(usage(1, 1)) });
    t.area.start();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.count('listNodes')).toBe(1);
    page.visibilityState = 'visible';
    page.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.count('listNodes')).toBe(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.count('listNodes')).toBe(3);
    expect(t.count('refreshUsage')).toBe(1);
    t.area.stop();
    page.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.count('listNodes')).toBe(3);
  });

  it('six nodes: never more than four usage reads at once; a failed read keeps the listed figures', async () => {
    const nodes = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => nodeRecord(id, { usedBytes: 7 }));
    const open: Array<Deferred<NodeUsage> & { id: string }> = [];
    let most = 0;
    const t = entered({
      listNodes: listOf(...nodes),
      refreshUsage: (id: string) => {
        const d = Object.assign(deferred<NodeUsage>(), { id });
        open.push(d);
        most = Math.max(most, open.filter((x) => !('done' in x)).length);
        d.promise.finally(() => Object.assign(d, { done: true })).catch(() => {});
        return d.promise;
      },
    });
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(open.map((d) => d.id)).toEqual(['a', 'b', 'c', 'd']);
    for (const d of open.slice()) {
      if (d.id === 'b') d.reject(new Error('Dovrin storage could not be reached.'));
      else d.resolve(usage(100, 20));
      await vi.advanceTimersByTimeAsync(0);
    }
    for (const d of open.slice(4)) d.resolve(usage(100, 20));
    await vi.advanceTimersByTimeAsync(0);
    expect(most).toBe(4);
    expect(t.state.snapshot.nodes.map((n) => n.usedBytes)).toEqual([120, 7, 120, 120, 120, 120]);
    expect(t.state.snapshot.error).toBeNull();
  });

  it('a list that takes 6 s fails with the time-out sentence and keeps the nodes shown', async () => {
    const registry = new NodeRegistry();
    registry.replace([nodeRecord('old')]);
    const t = entered({ listNodes: () => new Promise((ok) => setTimeout(() => ok([nodeRecord('new')]), 6_000)) }, registry);
    t.area.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.state.snapshot).toMatchObject({ error: LIST_TIMED_OUT, phase: 'ready' });
    expect(t.state.snapshot.nodes.map((n) => n.id)).toEqual(['old']);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.state.snapshot.nodes.map((n) => n.id)).toEqual(['old']);
  });

  it('ends 9 s after its start even when every usage read hangs', async () => {
    const nodes = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => nodeRecord(id));
    const t = entered({
      listNodes: () => new Promise((ok) => setTimeout(() => ok(nodes), 4_000)),
      refreshUsage: () => new Promise(() => {}),
    });
    t.area.start();
    await vi.advanceTimersByTimeAsync(8_999);
    expect(t.state.snapshot.phase).toBe('loading');
    await vi.advanceTimersByTimeAsync(1);
    expect(t.state.snapshot).toMatchObject({ phase: 'ready', error: null });
    expect(t.state.snapshot.nodes).toHaveLength(6);
  });

  it('shares a usage read already under way; each caller waits only its own time', async () => {
    const read = deferred<NodeUsage>();
    const t = entered({ refreshUsage: () => read.promise });
    const short = t.state.loadUsage('a', 1_000);
    const long = t.state.loadUsage('a', 3_500);
    const shortFailed = expect(short).rejects.toThrow('Dovrin usage refresh timed out.');
    await vi.advanceTimersByTimeAsync(1_000);
    await shortFailed;
    read.resolve(usage(1, 2));
    await expect(long).resolves.toEqual(usage(1, 2));
    expect(t.count('refreshUsage')).toBe(1);
  });

  it('drops a refresh that ends after exit', async () => {
    const list = deferred<NodeRecord[]>();
    const t = entered({ listNodes: () => list.promise });
    t.area.start();
    t.area.stop();
    list.resolve([nodeRecord('late')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.registry.nodes).toEqual([]);
    expect(t.state.snapshot.phase).toBe('loading');
  });
});

describe('changes', () => {
  async function ready(answers: Parameters<typeof fakeDovrinGateway>[0], nodes = [nodeRecord('a'), nodeRecord('b')]) {
    const t = entered({ listNodes: listOf(...nodes), refreshUsage: () => Promise.reject(new Error('offline')), ...answers });
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    return t;
  }

  it('runs one change at a time: a second is refused at once and changes nothing', async () => {
    const rename = deferred<string>();
    const t = await ready({ renameNode: () => rename.promise, clearStorage: () => Promise.resolve({}) });
    const first = t.state.renameNode('a', 'Attic');
    const before = t.state.snapshot;
    expect(before.operation).toEqual({ nodeId: 'a', type: 'rename' });
    for (const second of [
      t.state.clearStorage('b'),
      t.state.deleteNode('a'),
      t.state.renameNode('b', 'x'),
      t.state.updateSpaces('a', 0),
      t.state.updatePolicy('a', { allowDownloads: true, allowUploads: true, chargingOnly: false, wifiOnly: false }),
      t.state.clearPrivateStorage('a'),
    ]) {
      await expect(second).resolves.toBe(false);
    }
    expect(t.state.snapshot).toBe(before);
    expect(t.count('clearStorage')).toBe(0);
    rename.resolve('Attic');
    await expect(first).resolves.toBe(true);
    expect(t.state.snapshot.operation).toBeNull();
    expect(t.state.snapshot.nodes[0]!.deviceName).toBe('Attic');
  });

  it.each([
    { typed: '   ', sent: null, error: EMPTY_NAME },
    { typed: '', sent: null, error: EMPTY_NAME },
    { typed: '  Attic box \t', sent: 'Attic box', error: null },
  ])('rename of "$typed"', async ({ typed, sent, error }) => {
    const t = await ready({ renameNode: (_id: string, name: string) => Promise.resolve(name) });
    const done = await t.state.renameNode('a', typed);
    expect(done).toBe(sent !== null);
    expect(t.calls.filter((c) => c.method === 'renameNode').map((c) => c.args[1])).toEqual(sent === null ? [] : [sent]);
    expect(t.state.snapshot.error).toBe(error);
  });

  it.each([
    { name: '4 GB public on a 10 GB node', asked: 4 * GB, sent: { privateQuotaBytes: 6 * GB, publicQuotaBytes: 4 * GB } },
    { name: 'all public', asked: 10 * GB, sent: { privateQuotaBytes: 0, publicQuotaBytes: 10 * GB } },
    { name: 'all private', asked: 0, sent: { privateQuotaBytes: 10 * GB, publicQuotaBytes: 0 } },
    { name: 'a fraction of a byte', asked: 500_000.5, sent: null },
    { name: 'a negative part', asked: -1, sent: null },
    { name: 'more than the node holds', asked: 10 * GB + 1, sent: null },
    { name: 'not a number', asked: Number.NaN, sent: null },
  ])('updateSpaces: $name', async ({ asked, sent }) => {
    const answered = { private: { quotaBytes: 1, usedBytes: 0 }, public: { quotaBytes: 2, usedBytes: 0 } };
    const t = await ready({ updateSpaces: () => Promise.resolve(answered) });
    const done = await t.state.updateSpaces('a', asked);
    expect(done).toBe(sent !== null);
    expect(t.calls.filter((c) => c.method === 'updateSpaces').map((c) => c.args[1])).toEqual(sent ? [sent] : []);
    if (sent) expect(t.state.snapshot.nodes[0]!.spaces).toEqual(answered);
    else expect(t.state.snapshot.error).toBe(SPLIT_OUT_OF_RANGE);
  });

  it('updateSpaces of a node not shown answers false without a request or a sentence', async () => {
    const t = await ready({});
    await expect(t.state.updateSpaces('nowhere', 0)).resolves.toBe(false);
    expect(t.state.snapshot.error).toBeNull();
  });

  it.each([
    {
      name: 'clear empties both spaces',
      run: (s: DovrinState) => s.clearStorage('a'),
      want: { usedBytes: 0, private: 0, public: 0 },
    },
    {
      name: 'clear-private leaves the public space as the node total',
      run: (s: DovrinState) => s.clearPrivateStorage('a'),
      want: { usedBytes: 1 * GB, private: 0, public: 1 * GB },
    },
  ])('$name', async ({ run, want }) => {
    const result = { deletedBytes: 1, deletedPosts: 0, deletedUploads: 0 };
    const t = await ready({ clearStorage: () => Promise.resolve(result), clearPrivateStorage: () => Promise.resolve(result) });
    await expect(run(t.state)).resolves.toBe(true);
    const node = t.state.snapshot.nodes[0]!;
    expect({ usedBytes: node.usedBytes, private: node.spaces.private.usedBytes, public: node.spaces.public.usedBytes }).toEqual(want);
  });

  it.each([
    { failure: new Error('Authentication is required.'), text: 'Authentication is required.' },
    { failure: 'The node identifier is invalid.', text: 'The node identifier is invalid.' },
    { failure: '  ', text: 'Dovrin service is unavailable.' },
    { failure: new Error(''), text: 'Dovrin service is unavailable.' },
    { failure: { message: 42 }, text: 'Dovrin service is unavailable.' },
  ])('a failed change shows "$text" and leaves the node as it was', async ({ failure, text }) => {
    const t = await ready({ deleteNode: () => Promise.reject(failure) });
    await expect(t.state.deleteNode('a')).resolves.toBe(false);
    expect(t.state.snapshot).toMatchObject({ error: text, operation: null });
    expect(t.state.snapshot.nodes.map((n) => n.id)).toEqual(['a', 'b']);
  });

  it('a clear that succeeds after sign-out publishes nothing and leaves the reset state', async () => {
    const clear = deferred<unknown>();
    const t = await ready({ clearStorage: () => clear.promise });
    const running = t.state.clearStorage('a');
    t.area.stop();
    t.area.reset();
    const afterReset = t.state.snapshot;
    clear.resolve({ deletedBytes: 0, deletedPosts: 0, deletedUploads: 0 });
    await expect(running).resolves.toBe(true);
    expect(t.state.snapshot).toBe(afterReset);
    expect(afterReset).toEqual({ error: null, nodes: [], operation: null, phase: 'idle', telemetryTest: null });
    expect(t.registry.nodes).toEqual([]);
  });

  it('a deleted node stays gone when the feed relists it at the same time, and returns when seen later', async () => {
    const t = await ready({ deleteNode: () => Promise.resolve() });
    await t.state.deleteNode('a');
    t.registry.replace([nodeRecord('a'), nodeRecord('b')]); // the feed's stale list
    expect(t.state.snapshot.nodes.map((n) => n.id)).toEqual(['b']);
    t.registry.replace([nodeRecord('a', { lastSeenAt: 2_000 }), nodeRecord('b')]);
    expect(t.state.snapshot.nodes.map((n) => n.id)).toEqual(['a', 'b']);
  });

  it('a policy change never sends the owner-only flag and survives a later usage read', async () => {
    const answered = { allowDownloads: false, allowUploads: true, chargingOnly: false, ownerOnly: true, wifiOnly: true };
    const t = await ready({ updatePolicy: () => Promise.resolve(answered), refreshUsage: usageOf(usage(5, 5)) });
    const { ownerOnly: _, ...rest } = { ...answered, ownerOnly: false };
    await t.state.updatePolicy('a', { ...rest, ownerOnly: false } as never);
    expect(t.calls.find((c) => c.method === 'updatePolicy')!.args[1]).toEqual({ allowDownloads: false, allowUploads: true, chargingOnly: false, wifiOnly: true });
    await t.state.refreshNodeUsage('a');
    expect(t.state.snapshot.nodes[0]).toMatchObject({ policy: answered, usedBytes: 10 });
  });

  it('refreshNodeUsage after sign-out changes nothing', async () => {
    const read = deferred<NodeUsage>();
    const t = await ready({ refreshUsage: () => read.promise });
    const running = t.state.refreshNodeUsage('a');
    t.area.reset();
    t.registry.replace([nodeRecord('a', { usedBytes: 9 })]);
    read.resolve(usage(100, 100));
    await running;
    expect(t.registry.nodes[0]!.usedBytes).toBe(9);
  });
});

describe('requestQuickTest', () => {
  type Progress = (p: import('./diagnostics.ts').DiagnosticProgress) => void;
  async function testing(run: (report: Progress) => Promise<unknown>, extra: Parameters<typeof fakeDovrinGateway>[0] = {}) {
    const t = entered({
      listNodes: listOf(nodeRecord('a'), nodeRecord('b')),
      refreshUsage: () => Promise.reject(new Error('offline')),
      requestQuickTest: (_id: string, report: Progress) => run(report),
      ...extra,
    });
    t.area.start();
    await vi.advanceTimersByTimeAsync(0);
    return t;
  }
  const fieldsOf = (s: DovrinSnapshot) => s.telemetryTest && Object.values(s.telemetryTest.fields).join(',');

  it('reports each group as it arrives, merges its figures at once, and stores the completion', async () => {
    const gate = deferred<void>();
    let report!: Progress;
    const t = await testing(async (r) => {
      report = r;
      await gate.promise;
      return { ...nodeRecord('a').metrics, diskReadBps: 9, diskWriteBps: 8, completedAt: 77 };
    });
    const running = t.state.requestQuickTest('a');
    expect(t.state.snapshot.operation).toEqual({ nodeId: 'a', type: 'test' });
    expect(fieldsOf(t.state.snapshot)).toBe('loading,loading,loading,loading,loading,loading,loading,loading');
    report({ fields: ['connection', 'download', 'upload'], metrics: { networkType: 'ethernet', networkDownBps: 1, networkUpBps: 2, networkMetered: false } });
    expect(fieldsOf(t.state.snapshot)).toBe('loading,loading,ready,loading,ready,ready,loading,loading');
    expect(t.state.snapshot.nodes[0]!.metrics.networkType).toBe('ethernet');
    gate.resolve();
    await expect(running).resolves.toBe(true);
    const s = t.state.snapshot;
    expect(fieldsOf(s)).toBe('ready,ready,ready,ready,ready,ready,ready,ready');
    expect(s.operation).toBeNull();
    expect(s.nodes[0]!.diagnostics).toEqual({ completedAt: 77, requestedAt: 77, running: false });
    expect(s.nodes[0]!.metrics).toMatchObject({ diskReadBps: 9, diskWriteBps: 8 });
    expect('completedAt' in s.nodes[0]!.metrics).toBe(false);
  });

  it('a failed test leaves no field loading and keeps the groups that came', async () => {
    const t = await testing(async (report) => {
      report({ fields: ['battery'], metrics: { batteryPercent: 12, charging: true } });
      report({ error: 'Dovrin returned invalid telemetry.', fields: ['read', 'write'] });
      throw new Error('Some Dovrin diagnostics could not be refreshed. read/write: Dovrin returned invalid telemetry.');
    });
    await expect(t.state.requestQuickTest('a')).resolves.toBe(false);
    const s = t.state.snapshot;
    expect(fieldsOf(s)).toBe('ready,error,error,error,error,error,error,error');
    expect(s.error).toBe('Some Dovrin diagnostics could not be refreshed. read/write: Dovrin returned invalid telemetry.');
    expect(s.nodes[0]!.metrics.batteryPercent).toBe(12);
  });

  it('is refused while another change runs, and sends nothing', async () => {
    const rename = deferred<string>();
    const t = await testing(async () => ({}), { renameNode: () => rename.promise });
    void t.state.renameNode('a', 'x');
    await expect(t.state.requestQuickTest('a')).resolves.toBe(false);
    expect(t.count('requestQuickTest')).toBe(0);
    expect(t.state.snapshot.telemetryTest).toBeNull();
  });

  it('after sign-out neither late progress nor the outcome changes anything', async () => {
    const gate = deferred<void>();
    let report!: Progress;
    const t = await testing(async (r) => {
      report = r;
      await gate.promise;
      return { completedAt: 5 };
    });
    const running = t.state.requestQuickTest('a');
    t.area.stop();
    t.area.reset();
    t.registry.replace([nodeRecord('a')]);
    const after = t.state.snapshot;
    report({ fields: ['battery'], metrics: { batteryPercent: 1 } });
    gate.resolve();
    await running;
    expect(t.state.snapshot).toBe(after);
    expect(t.registry.nodes[0]!.metrics.batteryPercent).toBe(80);
  });
});
