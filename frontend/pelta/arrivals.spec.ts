import { describe, expect, it } from 'vitest';
import { ArrivalAnnouncer } from './arrivals.ts';
import type { ConversationSummary } from './types.ts';

const row = (name: string, id: string | null, sentAt = 0, mine = false, preview = `text ${id}`): ConversationSummary => ({
  user: { id: `u-${name}`, username: name, online: false },
  lastMessage: id === null ? null : { id, mine, preview, sentAt },
});

describe('ArrivalAnnouncer', () => {
  it('stays quiet for the first list, then names each peer whose last message is new', () => {
    const a = new ArrivalAnnouncer();
    expect(a.next([row('bea', 'm1', 10)], false)).toBeNull();
    expect(a.next([row('bea', 'm1', 10), row('cy', 'm2', 5)], true)).toBeNull();
    expect(a.next([row('bea', 'm3', 20, false, 'hi'), row('cy', 'm2', 5)], true)).toBe('New message from bea: hi');
    expect(a.next([row('bea', 'm3', 20)], true)).toBeNull();
  });

  it.each([
    ['an own message', [row('bea', 'm1', 10), row('bea', 'm9', 30, true)], null],
    ['a new peer with a newer message', [row('bea', 'm1', 10), row('dan', 'm4', 30, false, 'yo')], 'New message from dan: yo'],
    ['an older page of the list', [row('bea', 'm1', 10), row('old', 'm0', 2)], null],
    ['a deleted last message (same id)', [row('bea', 'm1', 10, false, 'Message deleted')], null],
  ])('%s', (_name, list, said) => {
    const a = new ArrivalAnnouncer();
    a.next([row('bea', 'm1', 10)], true);
    expect(a.next(list as ConversationSummary[], true)).toBe(said);
  });
});
