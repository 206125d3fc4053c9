import { describe, expect, it } from 'vitest';
import type { StorageSpace } from '../../dovrin/records.ts';
import { NodeAreaActions } from './nodeAreaActions.svelte.ts';

/** The node area answers `done`; both sides write what they were asked into one log. */
function actions(done: boolean) {
  const log: string[] = [];
  const answer = async (line: string) => (log.push(line), done);
  const nodes = {
    clearStorage: (id: string) => answer(`clear ${id}`),
    clearPrivateStorage: (id: string) => answer(`clear private ${id}`),
    moveStorage: (source: string, target: string) => answer(`move ${source} ${target}`),
  };
  const feed = {
    clearNodeContent: (id: string, space?: StorageSpace) => void log.push(`feed drops ${id} ${space ?? 'all'}`),
    refreshNodes: async (force?: boolean) => void log.push(`feed reloads${force ? ' forced' : ''}`),
  };
  return { log, actions: new NodeAreaActions(nodes, feed) };
}

describe('the node page actions and the feed', () => {
  it.each<[string, (a: NodeAreaActions) => Promise<boolean>, string[], string[]]>([
    [
      'a move drops both nodes’ posts from the feed, source first, then reloads every node',
      (a) => a.move('attic', 'shelf'),
      ['move attic shelf', 'feed drops attic all', 'feed drops shelf all', 'feed reloads forced'],
      ['move attic shelf'],
    ],
    ['a clear drops the node’s posts', (a) => a.clear('attic'), ['clear attic', 'feed drops attic all'], ['clear attic']],
    [
      'a private clear drops the node’s private posts',
      (a) => a.clearPrivate('attic'),
      ['clear private attic', 'feed drops attic private'],
      ['clear private attic'],
    ],
  ])('%s; refused or failed, the feed is left alone', async (_name, act, whenDone, whenNot) => {
    for (const [done, expected] of [
      [true, whenDone],
      [false, whenNot],
    ] as const) {
      const { log, actions: a } = actions(done);
      expect(await act(a)).toBe(done);
      expect(log).toEqual(expected);
    }
  });

  it('the move dialog opens for a node, closes, and is closed by the end of the session', () => {
    const { actions: a } = actions(true);
    expect(a.moveSourceId).toBeNull();
    a.openMove('attic');
    expect(a.moveSourceId).toBe('attic');
    a.closeMove();
    expect(a.moveSourceId).toBeNull();
    a.openMove('shelf');
    a.reset();
    expect(a.moveSourceId).toBeNull();
  });
});
