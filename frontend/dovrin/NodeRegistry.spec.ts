import { describe, expect, it, vi } from 'vitest';
import { nodeRecord } from '../testing/nodeRecords.ts';
import { HIDDEN_FOR_GOOD, NodeRegistry, latest_by_id } from './NodeRegistry.ts';

const seen = (id: string, lastSeenAt: number, deviceName = `${id}@${lastSeenAt}`) => nodeRecord(id, { lastSeenAt, deviceName });
const names = (registry: NodeRegistry) => registry.nodes.map((node) => node.deviceName);

describe('latest_by_id', () => {
  it.each([
    { name: 'newer duplicate keeps the first position', list: [seen('a', 100), seen('b', 50), seen('a', 200)], want: ['a@200', 'b@50'] },
    { name: 'older duplicate is dropped', list: [seen('a', 200), seen('a', 100)], want: ['a@200'] },
    { name: 'a tie keeps the first record', list: [seen('a', 100, 'first'), seen('a', 100, 'second')], want: ['first'] },
    { name: 'empty list', list: [], want: [] },
  ])('$name', ({ list, want }) => {
    expect(latest_by_id(list).map((node) => node.deviceName)).toEqual(want);
  });
});

describe('NodeRegistry', () => {
  it.each([
    { name: 'the same lastSeenAt stays hidden', relisted: 100, back: false },
    { name: 'an older record stays hidden', relisted: 99, back: false },
    { name: 'a newer record brings the node back', relisted: 101, back: true },
  ])('after removing a node listed at 100: $name', ({ relisted, back }) => {
    const registry = new NodeRegistry();
    registry.replace([seen('a', 100), seen('b', 100)]);
    registry.remove('a');
    registry.replace([seen('a', relisted), seen('b', 100)]);
    expect(registry.nodes.some((node) => node.id === 'a')).toBe(back);
    // Once back, it was seen again: a later list at its new time keeps it.
    if (back) {
      registry.replace([seen('a', relisted)]);
      expect(registry.nodes).toHaveLength(1);
    }
  });

  it('hides an id removed before it was ever listed until reset', () => {
    const registry = new NodeRegistry();
    const listener = vi.fn();
    registry.subscribe(listener);
    registry.remove('ghost');
    expect(listener).toHaveBeenCalledTimes(1); // nothing was in the list, nobody is told
    registry.replace([seen('ghost', HIDDEN_FOR_GOOD - 1)]);
    expect(registry.nodes).toEqual([]);
    registry.reset();
    registry.replace([seen('ghost', 5)]);
    expect(names(registry)).toEqual(['ghost@5']);
  });

  it('tells listeners on every replace, on real updates only, and on reset only when something was held', () => {
    const registry = new NodeRegistry();
    const listener = vi.fn();
    const unsubscribe = registry.subscribe(listener);
    registry.reset();
    expect(listener).toHaveBeenCalledTimes(1);
    registry.replace([seen('a', 1)]);
    registry.replace([seen('a', 1)]);
    expect(listener).toHaveBeenCalledTimes(3);
    registry.update('a', (node) => node);
    registry.update('missing', (node) => ({ ...node }));
    expect(listener).toHaveBeenCalledTimes(3);
    const before = registry.nodes;
    registry.update('a', (node) => ({ ...node, deviceName: 'Renamed' }));
    expect(listener).toHaveBeenCalledTimes(4);
    expect(before[0]!.deviceName).toBe('a@1'); // the old list was not edited in place
    unsubscribe();
    registry.reset();
    expect(listener).toHaveBeenCalledTimes(4);
  });

  it('calls listeners in subscription order over a copy, so one that leaves does not skip another', () => {
    const registry = new NodeRegistry();
    const order: string[] = [];
    let leaveFirst = () => {};
    leaveFirst = registry.subscribe(() => {
      order.push('first');
      leaveFirst();
    });
    registry.subscribe(() => order.push('second'));
    order.length = 0;
    registry.replace([]);
    registry.replace([]);
    expect(order).toEqual(['first', 'second', 'second']);
  });
});
