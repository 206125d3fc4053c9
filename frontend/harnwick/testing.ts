// Small builders of administration records for the area's tests and benchmark.
import { PLACEHOLDER_USAGE } from './figures.ts';
import type { AdminCapacity, AdminDashboard, AdminUser, CloudflareUsage } from './types.ts';

export const CAPACITY: AdminCapacity = {
  d1: { accountStorageBytes: 5e9, databaseBytes: 5e8, databases: 10, rowsReadDaily: 5e6, rowsWrittenDaily: 1e5, timeTravelDays: 7 },
  r2: { classAOperationsMonthly: 1e6, classBOperationsMonthly: 1e7, storageBytesMonthly: 1e10 },
  turn: { egressBytesMonthly: 1e12, overageUsdPerGb: 0.05 },
  worker: {
    cpuMsPerRequest: 10,
    cronTriggers: 5,
    memoryBytes: 128e6,
    requestsDaily: 100_000,
    scripts: 100,
    simultaneousConnections: 6,
    startupMs: 400,
    subrequestsPerRequest: 50,
    workerBytes: 3e6,
  },
};

export function adminUser(overrides: Partial<AdminUser> = {}): AdminUser {
  return {
    activeSessions: 1,
    createdAt: 1_700_000_000,
    id: 'AbCdEfGhIjKlMnOpQrStUv',
    lastSeenAt: 0,
    online: false,
    role: 'user',
    status: 'active',
    username: 'alice',
    ...overrides,
  };
}

export function usage(overrides: { worker?: Partial<CloudflareUsage['worker']>; turn?: Partial<CloudflareUsage['turn']> } = {}): CloudflareUsage {
  return {
    ...PLACEHOLDER_USAGE,
    worker: { ...PLACEHOLDER_USAGE.worker, ...overrides.worker },
    turn: { ...PLACEHOLDER_USAGE.turn, ...overrides.turn },
  };
}

export function dashboard(users: AdminUser[] = [adminUser()], capacity: AdminCapacity = CAPACITY): AdminDashboard {
  return {
    capacity,
    generatedAt: 1,
    usage: { activeSessions: users.length, cloudflare: null, databaseBytes: null, onlineUsers: 0, totalUsers: users.length },
    users,
  };
}
