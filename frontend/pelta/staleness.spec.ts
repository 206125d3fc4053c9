import { describe, expect, it } from 'vitest';
import { Staleness, type StillValid } from './staleness.ts';

function setup() {
  let owner: string | null = 'ann';
  const stale = new Staleness(() => owner);
  return { stale, signIn: (next: string | null) => (owner = next) };
}

describe('Staleness', () => {
  // Each check, then what overtakes it and what leaves it standing.
  const cases: { name: string; take: (s: Staleness) => StillValid; overtakenBy: (s: Staleness) => void; survives: (s: Staleness) => void }[] = [
    { name: 'sameLifecycle', take: (s) => s.sameLifecycle(), overtakenBy: (s) => s.reset(), survives: (s) => s.overtake('list', 'conversation', 'search', 'storage') },
    { name: 'sameConversation', take: (s) => s.sameConversation('ann'), overtakenBy: (s) => s.overtake('conversation'), survives: (s) => s.overtake('list', 'search', 'storage') },
    { name: 'sameSignIn', take: (s) => s.sameSignIn('ann'), overtakenBy: (s) => s.overtake('lifecycle'), survives: (s) => s.overtake('list', 'conversation', 'search', 'storage') },
    { name: 'newestListLoad (list)', take: (s) => s.newestListLoad(), overtakenBy: (s) => s.overtake('list'), survives: (s) => s.overtake('conversation', 'search', 'storage') },
    { name: 'newestListLoad (lifecycle)', take: (s) => s.newestListLoad(), overtakenBy: (s) => s.overtake('lifecycle'), survives: () => {} },
    { name: 'newestSearch', take: (s) => s.newestSearch(), overtakenBy: (s) => s.overtake('search'), survives: (s) => s.overtake('list', 'conversation', 'storage', 'lifecycle') },
    { name: 'newestStorageLoad', take: (s) => s.newestStorageLoad(), overtakenBy: (s) => s.overtake('storage'), survives: (s) => s.overtake('list', 'conversation', 'search', 'lifecycle') },
  ];

  it.each(cases)('$name holds until what overtakes it comes, and only then', ({ take, overtakenBy, survives }) => {
    const { stale } = setup();
    const check = take(stale);
    survives(stale);
    expect(check()).toBe(true);
    overtakenBy(stale);
    expect(check()).toBe(false);
    expect(take(stale)()).toBe(true);
  });

  it('checks naming the user fail once another user signs in', () => {
    const { stale, signIn } = setup();
    const checks = [stale.sameOwner('ann'), stale.sameSignIn('ann'), stale.sameConversation('ann')];
    signIn('bob');
    expect(checks.map((c) => c())).toEqual([false, false, false]);
  });

  it('a message is gone once deleted here, once its conversation is being deleted, or once the run is over', () => {
    const { stale } = setup();
    let running = true;
    const gone = stale.messageGone('m1', 'bob', () => running);
    expect(gone()).toBe(false);
    stale.deletingConversations.add('bob');
    expect(gone()).toBe(true);
    stale.deletingConversations.clear();
    stale.deletedMessages.add('m1');
    expect(gone()).toBe(true);
    stale.deletedMessages.clear();
    running = false;
    expect(gone()).toBe(true);
  });

  it('a conversation counts as being deleted only within the lifecycle that asked, and a reset forgets every mark', () => {
    const { stale } = setup();
    stale.deletingConversations.add('bob');
    stale.deletedMessages.add('m1');
    const deleting = stale.conversationDeleting('bob', stale.sameLifecycle());
    expect(deleting()).toBe(true);
    expect(stale.conversationDeleting('cat', stale.sameLifecycle())()).toBe(false);
    stale.reset();
    expect(deleting()).toBe(false);
    expect([stale.deletingConversations.size, stale.deletedMessages.size]).toEqual([0, 0]);
  });
});
