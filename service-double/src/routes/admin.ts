// Administration: the dashboard built from the double's own users and sessions, the hosting
// platform's usage report, and the four user actions. Only the role "superadmin" may call.
import { error, ok, type DoubleRequest, type Reply, type Router } from '../router.ts';
import { isReply, normalizeUserName, type DoubleState, type DoubleUser } from '../state.ts';

/** A user counts as online while a session of theirs was used in the last five minutes. */
const ONLINE_WINDOW_MS = 5 * 60 * 1000;

export class AdminState {
  /** User names that hold the role "superadmin" once they exist. */
  superadminNames = new Set<string>();
  /** The usage report the double answers; null stands for none. */
  cloudflare: Record<string, unknown> | null = sampleUsage();
  /** How many dashboard reads asked for fresh figures. */
  forcedRefreshes = 0;
  /** Accounts whose erase was accepted and waits for the nodes to confirm. */
  erasing = new Set<string>();
  /** Tests slow the dashboard down to see the page while it loads. */
  dashboardDelayMs = 0;
  /** Last-seen times of seeded accounts, which have no sessions of their own. */
  seededLastSeen = new Map<string, number>();
}

/** Test control: the nodes confirmed the deletion, so the erased account is gone. */
export function completeErase(state: DoubleState, userId: string): boolean {
  const admin = state.feature('admin', () => new AdminState());
  if (!admin.erasing.delete(userId)) return false;
  state.users.delete(userId);
  return true;
}

/**
 * Test control: `count` more accounts named prefix + number, a few of them banned or
 * erasing, each with a last-seen time spread over the past weeks.
 */
export function seedUsers(state: DoubleState, count: number, prefix = 'member'): void {
  const admin = state.feature('admin', () => new AdminState());
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < count; i++) {
    const user = state.createUser(`${prefix}${i}`, 'seeded-proof');
    user.createdAt = now - 86_400 * (1 + (i % 400));
    user.banned = i % 97 === 5;
    if (i % 211 === 7) {
      user.banned = true;
      admin.erasing.add(user.id);
    }
    admin.seededLastSeen.set(user.id, i % 13 === 0 ? 0 : now - 37 * (i % 50_000));
  }
}

/**
 * Names the administrator (tests, and the double's --superadmin switch): the named account
 * becomes superadmin now, or when it is registered. Names match as at sign-in.
 */
export function grantSuperadmin(state: DoubleState, username: string): void {
  const admin = state.feature('admin', () => new AdminState());
  admin.superadminNames.add(username);
  const user = state.userBySignInName(username);
  if (user) user.role = 'superadmin';
}

function namedSuperadmin(admin: AdminState, user: DoubleUser): boolean {
  const key = normalizeUserName(user.username);
  return [...admin.superadminNames].some((name) => normalizeUserName(name) === key);
}

function sampleUsage(): Record<string, unknown> {
  const now = Math.floor(Date.now() / 1000);
  return {
    d1: {
      databaseCount: 1,
      queryLatencyP90Ms: 3.25,
      readQueriesToday: 1200,
      responseBytesToday: 5_000_000,
      rowsReadToday: 48_000,
      rowsWrittenToday: 900,
      storageBytes: 12_582_912,
      writeQueriesToday: 300,
    },
    periods: { dailyResetAt: now - (now % 86_400) + 86_400, monthlyStartedAt: now - 10 * 86_400 },
    r2: {
      bucketCount: 2,
      classAOperationsThisMonth: 4000,
      classBOperationsThisMonth: 90_000,
      objectCount: 321,
      storageBytes: 734_003_200,
      unclassifiedOperationsThisMonth: 0,
    },
    sampledAt: now,
    turn: { averageConcurrentConnections: 1.5, egressBytesThisMonth: 2_000_000_000, ingressBytesThisMonth: 1_000_000_000 },
    worker: { cpuTimeP50Ms: 1.2, cpuTimeP99Ms: 24, errorsToday: 3, requestsToday: 54_000, subrequestsToday: 8000 },
  };
}

const CAPACITY = {
  d1: {
    accountStorageBytes: 5_368_709_120,
    databaseBytes: 524_288_000,
    databases: 10,
    rowsReadDaily: 5_000_000,
    rowsWrittenDaily: 100_000,
    timeTravelDays: 7,
  },
  r2: { classAOperationsMonthly: 1_000_000, classBOperationsMonthly: 10_000_000, storageBytesMonthly: 10_737_418_240 },
  turn: { egressBytesMonthly: 1_000_000_000_000, overageUsdPerGb: 0.05 },
  worker: {
    cpuMsPerRequest: 10,
    cronTriggers: 5,
    memoryBytes: 134_217_728,
    requestsDaily: 100_000,
    scripts: 100,
    simultaneousConnections: 6,
    startupMs: 400,
    subrequestsPerRequest: 50,
    workerBytes: 3_145_728,
  },
};

export function registerAdminRoutes(router: Router, state: DoubleState): void {
  const admin = state.feature('admin', () => new AdminState());
  // A grant made before the account existed takes effect as it is registered, so the
  // registration reply already carries the role.
  state.onUserAdded((user) => {
    if (namedSuperadmin(admin, user)) user.role = 'superadmin';
  });

  const requireSuperadmin = (req: DoubleRequest): DoubleUser | Reply => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    if (namedSuperadmin(admin, user)) user.role = 'superadmin';
    if (user.role !== 'superadmin') return error(403, 'Administrator access is required.');
    return user;
  };

  const sessionsOf = (userId: string) => {
    const now = Date.now();
    return [...state.sessions.values()].filter((s) => s.userId === userId && s.expiresAt > now);
  };

  router.add('GET', '/api/admin/dashboard', async (req) => {
    const caller = requireSuperadmin(req);
    if (isReply(caller)) return caller;
    if (admin.dashboardDelayMs > 0) await new Promise((r) => setTimeout(r, admin.dashboardDelayMs));
    if (req.query.get('fresh') === '1') admin.forcedRefreshes++;
    const now = Date.now();
    const users = [...state.users.values()].map((u) => {
      const sessions = sessionsOf(u.id);
      let lastSeenMs = 0;
      for (const s of sessions) lastSeenMs = Math.max(lastSeenMs, s.lastSeenAt);
      const seeded = admin.seededLastSeen.get(u.id);
      return {
        activeSessions: sessions.length,
        createdAt: u.createdAt,
        id: u.id,
        lastSeenAt: seeded ?? Math.floor(lastSeenMs / 1000),
        online: !u.banned && now - lastSeenMs < ONLINE_WINDOW_MS,
        role: u.role,
        status: admin.erasing.has(u.id) ? 'erasing' : u.banned ? 'suspended' : 'active',
        username: u.username,
      };
    });
    return ok({
      capacity: CAPACITY,
      generatedAt: Math.floor(now / 1000),
      usage: {
        activeSessions: users.reduce((n, u) => n + u.activeSessions, 0),
        cloudflare: admin.cloudflare,
        databaseBytes: 12_582_912,
        onlineUsers: users.filter((u) => u.online).length,
        totalUsers: users.length,
      },
      users,
    });
  });

  router.add('GET', '/api/admin/cloudflare', (req) => {
    const caller = requireSuperadmin(req);
    if (isReply(caller)) return caller;
    return ok(admin.cloudflare);
  });

  const dropSessions = (userId: string) => {
    for (const [token, s] of state.sessions) if (s.userId === userId) state.sessions.delete(token);
  };

  router.add('POST', '/api/admin/users/:id/:action', (req, params) => {
    const caller = requireSuperadmin(req);
    if (isReply(caller)) return caller;
    const target = state.users.get(params.id!);
    if (!target) return error(404, 'User not found.');
    if (admin.erasing.has(target.id)) return error(409, 'The account is being erased.');
    switch (params.action) {
      case 'ban':
        if (target.id === caller.id) return error(400, 'You cannot ban your own account.');
        target.banned = true;
        // A banned account keeps no way in: its sessions end with the ban.
        dropSessions(target.id);
        return ok({ ok: true, status: 'suspended' });
      case 'unban':
        target.banned = false;
        return ok({ ok: true, status: 'active' });
      case 'erase':
        if (target.id === caller.id) return error(400, 'You cannot erase your own account.');
        // The account stays, suspended and signed out, until its nodes confirm the deletion.
        dropSessions(target.id);
        target.banned = true;
        admin.erasing.add(target.id);
        return ok({ ok: true, status: 'erasing' });
      case 'reset-seed':
        target.seedIssued = false;
        delete target.seedPhrase;
        return ok({ ok: true, seedIssued: false });
      default:
        return error(404, 'Unknown administrator action.');
    }
  });
}
