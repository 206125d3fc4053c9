import { describe, expect, it } from 'vitest';
import { adminUser, dashboard } from './testing.ts';
import { UserRowCache, userCounts, userRow } from './userRows.ts';

describe('user rows', () => {
  it.each([
    { user: { role: 'superadmin', status: 'erasing' }, status: 'Erasing…', tone: 'danger', actions: { kind: 'queued' } },
    { user: { role: 'superadmin', status: 'active' }, status: 'active', tone: 'neutral', actions: { kind: 'protected' } },
    { user: { role: 'superadmin', status: 'suspended' }, status: 'Banned', tone: 'danger', actions: { kind: 'protected' } },
    { user: { role: 'user', status: 'suspended', online: true }, status: 'Online', tone: 'danger', actions: { kind: 'moderate', toggle: 'unban' } },
    { user: { role: 'user', status: 'suspended' }, status: 'Banned', tone: 'danger', actions: { kind: 'moderate', toggle: 'unban' } },
    { user: { role: 'admin', status: 'active', online: true }, status: 'Online', tone: 'online', actions: { kind: 'moderate', toggle: 'ban' } },
    { user: { role: 'user', status: 'erasing' }, status: 'Erasing…', tone: 'danger', actions: { kind: 'queued' } },
    { user: { role: 'user', status: 'pending-review' }, status: 'pending-review', tone: 'neutral', actions: { kind: 'moderate', toggle: 'ban' } },
  ])('$user.role "$user.status" → "$status" ($tone)', ({ user, status, tone, actions }) => {
    const row = userRow(adminUser(user));
    expect(row.statusText).toBe(status);
    expect(row.statusTone).toBe(tone);
    expect(row.actions).toEqual(actions);
  });

  it.each([
    { role: 'superadmin', text: 'Superadmin', highlighted: true },
    { role: 'admin', text: 'Admin', highlighted: false },
    { role: 'user', text: 'Member', highlighted: false },
    { role: 'moderator', text: 'Member', highlighted: false },
  ])('role "$role" reads "$text"', ({ role, text, highlighted }) => {
    const row = userRow(adminUser({ role }));
    expect([row.roleText, row.roleHighlighted]).toEqual([text, highlighted]);
  });

  it('shows the initial, a shortened id and the account times', () => {
    const row = userRow(adminUser({ username: 'élodie', id: 'AbCdEfGhIjKlMnOp', lastSeenAt: 1_699_999_000, createdAt: 1_700_000_000 }), {
      locale: 'en-GB',
      timeZone: 'UTC',
    });
    expect(row).toMatchObject({ initial: 'É', shortId: 'AbCdEfGhIj…', lastSeenAt: 1_699_999_000, joined: '14 Nov 2023', sessions: 1 });
    expect(userRow(adminUser({ username: '𝒳avier' })).initial).toBe('𝒳');
  });

  it('keeps the row object of an unchanged account across refreshes', () => {
    const cache = new UserRowCache();
    const alice = adminUser({ id: 'a', username: 'alice' });
    const bob = adminUser({ id: 'b', username: 'bob' });
    const first = cache.rows([alice, bob]);
    const second = cache.rows([{ ...alice }, { ...bob, status: 'suspended' }]);
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
    expect(second[1].actions).toEqual({ kind: 'moderate', toggle: 'unban' });
  });

  it('makes a new row when a shown field changes, and only then', () => {
    const cache = new UserRowCache();
    const carol = adminUser({ id: 'c', lastSeenAt: 100 });
    for (const change of [{ lastSeenAt: 200 }, { activeSessions: 4 }, { role: 'admin' }, { online: true }, { username: 'caro' }]) {
      const first = cache.rows([carol])[0];
      expect(cache.rows([{ ...carol }])[0]).toBe(first);
      expect(cache.rows([{ ...carol, ...change }])[0]).not.toBe(first);
    }
  });
});

describe('user counts', () => {
  it('counts every role other than "user" as an administrator', () => {
    const users = ['user', 'admin', 'superadmin', 'moderator', 'user'].map((role, i) => adminUser({ id: String(i), role }));
    const board = dashboard(users);
    board.usage = { ...board.usage, onlineUsers: 2, activeSessions: 7, totalUsers: 5 };
    expect(userCounts(board)).toEqual({ accounts: 5, online: 2, sessions: 7, administrators: 3 });
  });
});
