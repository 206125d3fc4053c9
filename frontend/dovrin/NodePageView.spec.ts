import { describe, expect, it, vi } from 'vitest';
import { fakeDovrinGateway, nodeRecord } from '../testing/nodeRecords.ts';
import { DovrinState } from './DovrinState.ts';
import { NodePageView } from './NodePageView.svelte.ts';
import { NodeRegistry } from './NodeRegistry.ts';

function page(answers: Parameters<typeof fakeDovrinGateway>[0] = {}) {
  const fake = fakeDovrinGateway(answers);
  const registry = new NodeRegistry();
  const state = new DovrinState(fake.gateway, registry);
  state.enter = () => {}; // no refresh: the test sets the list
  registry.subscribe((nodes) => state.update((s) => ({ ...s, nodes: [...nodes] })));
  registry.replace([nodeRecord('a'), nodeRecord('b')]);
  const actions = { clear: vi.fn(async () => true), clearPrivate: vi.fn(async () => false) };
  return { ...fake, state, view: new NodePageView(state, actions), actions };
}

describe('NodePageView', () => {
  it('shows the chosen node, else the first; choosing closes the editor and confirmations', () => {
    const { view, state } = page();
    expect(view.shown(state.snapshot)!.id).toBe('a');
    view.startRename(state.snapshot.nodes[0]!);
    view.confirming = 'delete';
    view.select('b');
    expect([view.shown(state.snapshot)!.id, view.editingId, view.confirming]).toEqual(['b', null, null]);
    view.select('gone');
    expect(view.shown(state.snapshot)!.id).toBe('a');
  });

  it('a switch sends the policy with that switch inverted and without the owner-only flag', async () => {
    const { view, state, calls } = page({ updatePolicy: async (_id: string, p: unknown) => ({ ...(p as object), ownerOnly: true }) });
    await view.toggle(state.snapshot.nodes[0]!, 'wifiOnly');
    expect(calls.find((c) => c.method === 'updatePolicy')!.args[1]).toEqual({
      allowDownloads: true,
      allowUploads: true,
      chargingOnly: false,
      wifiOnly: true,
    });
    expect(state.snapshot.nodes[0]!.policy.wifiOnly).toBe(true);
  });

  it('keeps a pending split per node until it is saved, and only then drops it', async () => {
    let fail = true;
    const { view, state, calls } = page({
      updateSpaces: async () => {
        if (fail) throw new Error('Dovrin service is unavailable.');
        return nodeRecord('a').spaces;
      },
    });
    const a = state.snapshot.nodes[0]!;
    view.setPublicQuota(a, 1234.9);
    expect(view.publicQuota(a)).toBe(1234);
    expect(view.publicQuota(state.snapshot.nodes[1]!)).toBe(a.spaces.public.quotaBytes);
    await view.applySplit(a);
    expect(view.publicQuota(a)).toBe(1234);
    fail = false;
    await view.applySplit(a);
    expect(view.publicQuota(a)).toBe(a.spaces.public.quotaBytes);
    expect(calls.filter((c) => c.method === 'updateSpaces').map((c) => (c.args[1] as { publicQuotaBytes: number }).publicQuotaBytes)).toEqual([1234, 1234]);
  });

  it.each([
    { which: 'clear' as const, open: null, selected: 'b' },
    { which: 'clear-private' as const, open: 'clear-private', selected: 'b' }, // failed: stays open
    { which: 'delete' as const, open: null, selected: null },
  ])('confirming $which', async ({ which, open, selected }) => {
    const { view, state } = page({ deleteNode: async () => undefined });
    view.select('b');
    view.confirming = which;
    await view.confirm(state.snapshot.nodes[1]!);
    expect(view.confirming).toBe(open);
    expect(view.selectedId).toBe(selected);
  });

  it('saves a typed name, closing the editor only on success', async () => {
    const { view, state } = page({ renameNode: async (_id: string, name: string) => name });
    view.startRename(state.snapshot.nodes[0]!);
    view.typedName = '   ';
    await view.saveName('a');
    expect(view.editingId).toBe('a');
    view.typedName = ' Attic ';
    await view.saveName('a');
    expect(view.editingId).toBeNull();
    expect(state.snapshot.nodes[0]!.deviceName).toBe('Attic');
  });
});
