// The records the service's administration replies carry, as the page receives them.

export interface D1Capacity {
  accountStorageBytes: number;
  databaseBytes: number;
  databases: number;
  rowsReadDaily: number;
  rowsWrittenDaily: number;
  timeTravelDays: number;
}

export interface R2Capacity {
  classAOperationsMonthly: number;
  classBOperationsMonthly: number;
  storageBytesMonthly: number;
}

export interface TurnCapacity {
  egressBytesMonthly: number;
  overageUsdPerGb: number;
}

export interface WorkerCapacity {
  cpuMsPerRequest: number;
  cronTriggers: number;
  memoryBytes: number;
  requestsDaily: number;
  scripts: number;
  simultaneousConnections: number;
  startupMs: number;
  subrequestsPerRequest: number;
  workerBytes: number;
}

export interface AdminCapacity {
  d1: D1Capacity;
  r2: R2Capacity;
  turn: TurnCapacity;
  worker: WorkerCapacity;
}

export interface CloudflareUsage {
  d1: {
    databaseCount: number;
    queryLatencyP90Ms: number;
    readQueriesToday: number;
    responseBytesToday: number;
    rowsReadToday: number;
    rowsWrittenToday: number;
    storageBytes: number;
    writeQueriesToday: number;
  };
  periods: { dailyResetAt: number; monthlyStartedAt: number };
  r2: {
    bucketCount: number;
    classAOperationsThisMonth: number;
    classBOperationsThisMonth: number;
    objectCount: number;
    storageBytes: number;
    unclassifiedOperationsThisMonth: number;
  };
  /** Seconds since the Unix epoch, as every time of these records. */
  sampledAt: number;
  turn: { averageConcurrentConnections: number; egressBytesThisMonth: number; ingressBytesThisMonth: number };
  worker: { cpuTimeP50Ms: number; cpuTimeP99Ms: number; errorsToday: number; requestsToday: number; subrequestsToday: number };
}

export interface AdminUsage {
  activeSessions: number;
  cloudflare: CloudflareUsage | null;
  databaseBytes: number | null;
  onlineUsers: number;
  totalUsers: number;
}

export interface AdminUser {
  activeSessions: number;
  createdAt: number;
  id: string;
  lastSeenAt: number;
  online: boolean;
  role: string;
  status: string;
  username: string;
}

export interface AdminDashboard {
  capacity: AdminCapacity;
  generatedAt: number;
  usage: AdminUsage;
  users: AdminUser[];
}

export const MODERATION_KINDS = ['ban', 'unban', 'erase', 'reset-seed'] as const;
export type ModerationKind = (typeof MODERATION_KINDS)[number];

export function isModerationKind(value: unknown): value is ModerationKind {
  return typeof value === 'string' && (MODERATION_KINDS as readonly string[]).includes(value);
}

/** What the area asks of the service, in the desktop through the commands, else over fetch. */
export interface AdminApi {
  dashboard(force?: boolean): Promise<AdminDashboard>;
  cloudflare(force?: boolean): Promise<CloudflareUsage | null>;
  banUser(id: string): Promise<unknown>;
  unbanUser(id: string): Promise<unknown>;
  eraseUser(id: string): Promise<unknown>;
  resetUserSeed(id: string): Promise<unknown>;
}
