// How each account appears in the users table, and the counts above it.
import { calendarDate } from './formats.ts';
import type { AdminDashboard, AdminUser } from './types.ts';

export type StatusTone = 'online' | 'danger' | 'neutral';

/** "moderate": the Ban or Unban, Reset seed and Erase buttons; otherwise a plain text. */
export type RowActions = { kind: 'moderate'; toggle: 'ban' | 'unban' } | { kind: 'queued' } | { kind: 'protected' };

export interface UserRow {
  id: string;
  initial: string;
  username: string;
  shortId: string;
  roleText: string;
  roleHighlighted: boolean;
  statusText: string;
  statusTone: StatusTone;
  /** Seconds; written relative to the time of drawing, for the rows on screen only. */
  lastSeenAt: number;
  joined: string;
  sessions: number;
  actions: RowActions;
}

export interface RowOptions {
  locale?: string;
  timeZone?: string;
}

function roleText(role: string): string {
  if (role === 'superadmin') return 'Superadmin';
  if (role === 'admin') return 'Admin';
  return 'Member';
}

function statusText(user: AdminUser): string {
  if (user.online) return 'Online';
  if (user.status === 'suspended') return 'Banned';
  if (user.status === 'erasing') return 'Erasing…';
  return user.status;
}

// A banned or erasing account is flagged even while a session of it is still open.
function statusTone(user: AdminUser): StatusTone {
  if (user.status === 'suspended' || user.status === 'erasing') return 'danger';
  return user.online ? 'online' : 'neutral';
}

function rowActions(user: AdminUser): RowActions {
  if (user.status === 'erasing') return { kind: 'queued' };
  if (user.role === 'superadmin') return { kind: 'protected' };
  return { kind: 'moderate', toggle: user.status === 'suspended' ? 'unban' : 'ban' };
}

export function userRow(user: AdminUser, options: RowOptions = {}): UserRow {
  const first = Array.from(user.username)[0] ?? '';
  return {
    id: user.id,
    initial: first.toUpperCase(),
    username: user.username,
    shortId: `${Array.from(user.id).slice(0, 10).join('')}…`,
    roleText: roleText(user.role),
    roleHighlighted: user.role === 'superadmin',
    statusText: statusText(user),
    statusTone: statusTone(user),
    lastSeenAt: user.lastSeenAt,
    joined: calendarDate(user.createdAt, options.locale, options.timeZone),
    sessions: user.activeSessions,
    actions: rowActions(user),
  };
}

function sameRow(a: UserRow, b: UserRow): boolean {
  return (
    a.username === b.username &&
    a.roleText === b.roleText &&
    a.statusText === b.statusText &&
    a.statusTone === b.statusTone &&
    a.lastSeenAt === b.lastSeenAt &&
    a.joined === b.joined &&
    a.sessions === b.sessions &&
    a.actions.kind === b.actions.kind &&
    (a.actions.kind !== 'moderate' || b.actions.kind !== 'moderate' || a.actions.toggle === b.actions.toggle)
  );
}

function sameUser(a: AdminUser, b: AdminUser): boolean {
  return (
    a.activeSessions === b.activeSessions &&
    a.createdAt === b.createdAt &&
    a.lastSeenAt === b.lastSeenAt &&
    a.online === b.online &&
    a.role === b.role &&
    a.status === b.status &&
    a.username === b.username
  );
}

/**
 * Keeps the row object of every account whose shown texts did not change, so that a
 * refresh of a long list redraws only the rows that differ.
 */
export class UserRowCache {
  #rows = new Map<string, { user: AdminUser; row: UserRow }>();

  rows(users: readonly AdminUser[], options: RowOptions = {}): UserRow[] {
    const next = new Map<string, { user: AdminUser; row: UserRow }>();
    const list = users.map((user) => {
      const previous = this.#rows.get(user.id);
      let row: UserRow;
      if (previous && sameUser(previous.user, user)) {
        row = previous.row;
      } else {
        const fresh = userRow(user, options);
        row = previous && sameRow(previous.row, fresh) ? previous.row : fresh;
      }
      next.set(user.id, { user, row });
      return row;
    });
    this.#rows = next;
    return list;
  }
}

export interface UserCounts {
  accounts: number;
  online: number;
  sessions: number;
  administrators: number;
}

export function userCounts(dashboard: AdminDashboard): UserCounts {
  return {
    accounts: dashboard.usage.totalUsers,
    online: dashboard.usage.onlineUsers,
    sessions: dashboard.usage.activeSessions,
    administrators: dashboard.users.filter((user) => user.role !== 'user').length,
  };
}
