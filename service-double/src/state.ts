// In-memory state of the double, shared by its API modules.
import { randomBytes } from 'node:crypto';
import type { Server } from 'node:https';
import type { DoubleRequest, Reply } from './router.ts';

export interface DoubleUser {
  id: string;
  username: string;
  role: string;
  createdAt: number;
  seedIssued: boolean;
  /** Password proof as the client derived it. */
  proof: string;
  seedPhrase?: string;
  banned: boolean;
}

export interface DoubleSession {
  id: string;
  token: string;
  userId: string;
  deviceName: string;
  createdAt: number;
  lastSeenAt: number;
  expiresAt: number;
  /** Browser-mode sessions are carried by a cookie instead of a bearer token. */
  cookie: boolean;
}

export class DoubleState {
  users = new Map<string, DoubleUser>();
  sessions = new Map<string, DoubleSession>();
  /** Per-feature state owned by each API module. */
  #features = new Map<string, unknown>();
  server?: Server;

  attachServer(server: Server): void {
    this.server = server;
  }

  readonly #closers: Array<() => Promise<void>> = [];

  /** Runs when the double closes: listeners that features started of their own. */
  onClose(close: () => Promise<void>): void {
    this.#closers.push(close);
  }

  async closeFeatures(): Promise<void> {
    await Promise.all(this.#closers.map((close) => close()));
  }

  feature<T>(name: string, create: () => T): T {
    if (!this.#features.has(name)) this.#features.set(name, create());
    return this.#features.get(name) as T;
  }

  newId(bytes = 16): string {
    return randomBytes(bytes).toString('base64url');
  }

  /** How long a new session lasts; tests shorten it to see sessions expire. */
  sessionTtlMs = 30 * 24 * 3600 * 1000;

  readonly #userHooks: Array<(user: DoubleUser) => void | Promise<void>> = [];
  readonly #userSetup = new Map<string, Promise<unknown>>();

  /**
   * Runs for every account from now on, as it is added (a role granted ahead, say). A hook
   * that answers a promise holds the account's registration reply until it settles.
   */
  onUserAdded(hook: (user: DoubleUser) => void | Promise<void>): void {
    this.#userHooks.push(hook);
  }

  /** Adds a new account; the caller has checked that the name is free. */
  addUser(user: DoubleUser): DoubleUser {
    this.users.set(user.id, user);
    const pending: Promise<void>[] = [];
    for (const hook of this.#userHooks) {
      const done = hook(user);
      if (done) pending.push(done);
    }
    if (pending.length > 0) {
      const setup = Promise.all(pending);
      // A caller that never asks (a test making accounts directly) must not leave it unhandled.
      setup.catch(() => undefined);
      this.#userSetup.set(user.id, setup);
    }
    return user;
  }

  /** Settles once the hooks of a new account are done, so its first requests find it set up. */
  async userReady(user: DoubleUser): Promise<void> {
    const setup = this.#userSetup.get(user.id);
    if (!setup) return;
    this.#userSetup.delete(user.id);
    await setup;
  }

  /** A new account; the caller has checked that the name is free. */
  createUser(username: string, proof: string, role = 'user'): DoubleUser {
    return this.addUser({
      id: this.newId(),
      username,
      role,
      createdAt: Math.floor(Date.now() / 1000),
      seedIssued: false,
      proof,
      banned: false,
    });
  }

  /** A new session for the user; its token is what the client presents. */
  createSession(user: DoubleUser, deviceName: string, cookie = false): DoubleSession {
    const now = Date.now();
    const session: DoubleSession = {
      id: this.newId(32),
      token: this.newId(32),
      userId: user.id,
      deviceName,
      createdAt: now,
      lastSeenAt: now,
      expiresAt: now + this.sessionTtlMs,
      cookie,
    };
    this.sessions.set(session.token, session);
    return session;
  }

  /** The account whose name matches as the proof's salt does: trimmed, ASCII lower case. */
  userBySignInName(username: string): DoubleUser | undefined {
    const key = normalizeUserName(username);
    for (const u of this.users.values()) if (normalizeUserName(u.username) === key) return u;
    return undefined;
  }

  userByName(username: string): DoubleUser | undefined {
    for (const u of this.users.values()) if (u.username === username) return u;
    return undefined;
  }

  /** The signed-in user of a request (bearer token or browser cookie), or undefined. */
  sessionOf(req: DoubleRequest): DoubleSession | undefined {
    const auth = req.headers['authorization'];
    let token: string | undefined;
    if (auth?.startsWith('Bearer ')) token = auth.slice(7);
    if (!token) {
      const cookie = req.headers['cookie'] ?? '';
      const m = /(?:^|;\s*)quorlen_session=([^;]+)/.exec(cookie);
      if (m) token = m[1];
    }
    if (!token) return undefined;
    const session = this.sessions.get(token);
    if (!session) return undefined;
    if (session.expiresAt <= Date.now()) {
      this.sessions.delete(token);
      return undefined;
    }
    const user = this.users.get(session.userId);
    if (!user || user.banned) return undefined;
    session.lastSeenAt = Date.now();
    return session;
  }

  /** The user of an authorized request, or the 401 reply to send. */
  requireUser(req: DoubleRequest): DoubleUser | Reply {
    const session = this.sessionOf(req);
    if (!session) return { status: 401, json: { error: 'Authentication is required.' } };
    return this.users.get(session.userId)!;
  }
}

export function normalizeUserName(username: string): string {
  return username.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
}

/** The user object of the service's replies. */
export function publicUser(user: DoubleUser): Record<string, unknown> {
  return {
    id: user.id,
    username: user.username,
    role: user.role,
    createdAt: user.createdAt,
    seedIssued: user.seedIssued,
  };
}

export function isReply(value: unknown): value is Reply {
  return typeof value === 'object' && value !== null && 'status' in value && !('username' in value);
}

/** A recovery phrase as the service issues it: eight groups of eight lower-case hex digits. */
export function newSeedPhrase(): string {
  return Array.from({ length: 8 }, () => randomBytes(4).toString('hex')).join(' ');
}
