// The signed-in devices of the account, for the settings page. Loads are shared while one
// runs and numbered, so a list that arrives after a newer load or after sign-out is dropped.
import { failureText } from '../lib/failureText.ts';
import type { AuthGateway, AuthSnapshot } from '../auth/types.ts';

export const SESSIONS_NOT_LOADED = 'Sessions could not be loaded.';
export const SESSION_NOT_TERMINATED = 'The session could not be terminated.';
export const CURRENT_SESSION_NOT_TERMINATED = 'The current session could not be terminated.';

export interface SessionEntry {
  id: string;
  deviceName: string | null;
  clientKind: string;
  current: boolean;
  /** Seconds since the Unix epoch. */
  createdAt: number;
  lastActiveAt: number;
}


function entryOf(raw: Record<string, unknown>): SessionEntry {
  return {
    id: String(raw.id),
    deviceName: typeof raw.deviceName === 'string' && raw.deviceName !== '' ? raw.deviceName : null,
    clientKind: typeof raw.clientKind === 'string' ? raw.clientKind : 'browser',
    current: raw.current === true,
    createdAt: typeof raw.createdAt === 'number' ? raw.createdAt : 0,
    lastActiveAt: typeof raw.lastActiveAt === 'number' ? raw.lastActiveAt : 0,
  };
}

export interface SessionListDeps {
  gateway: Pick<AuthGateway, 'listSessions' | 'terminateSession'>;
  /** Signs this device out; the session state tells how it went. */
  logout: () => Promise<void>;
  auth: () => AuthSnapshot;
}

export class SessionList {
  #sessions = $state.raw<SessionEntry[]>([]);
  #loading = $state(false);
  #error = $state<string | null>(null);
  #terminatingId = $state<string | null>(null);
  #number = 0;
  #running: Promise<void> | null = null;
  readonly #deps: SessionListDeps;

  constructor(deps: SessionListDeps) {
    this.#deps = deps;
  }

  get sessions(): SessionEntry[] {
    return this.#sessions;
  }
  get loading(): boolean {
    return this.#loading;
  }
  get error(): string | null {
    return this.#error;
  }
  get terminatingId(): string | null {
    return this.#terminatingId;
  }

  load(): Promise<void> {
    if (this.#running) return this.#running;
    const number = ++this.#number;
    this.#loading = true;
    this.#error = null;
    const run = (async () => {
      try {
        const list = await this.#deps.gateway.listSessions();
        if (number !== this.#number) return;
        this.#sessions = list.map((raw) => entryOf(raw as Record<string, unknown>));
      } catch (failure) {
        if (number !== this.#number) return;
        this.#sessions = [];
        this.#error = failureText(failure, SESSIONS_NOT_LOADED, 'message');
      } finally {
        if (number === this.#number) {
          this.#loading = false;
          this.#running = null;
        }
      }
    })();
    this.#running = run;
    return run;
  }

  async terminate(id: string, current: boolean): Promise<void> {
    if (this.#terminatingId !== null) return;
    this.#terminatingId = id;
    this.#error = null;
    try {
      if (current) {
        // This device's own entry ends through the sign-out, never through a termination.
        await this.#deps.logout();
        const after = this.#deps.auth();
        if (after.phase !== 'anonymous') this.#error = after.error ?? CURRENT_SESSION_NOT_TERMINATED;
      } else {
        await this.#deps.gateway.terminateSession(id);
        this.#sessions = this.#sessions.filter((entry) => entry.id !== id);
      }
    } catch (failure) {
      this.#error = failureText(failure, SESSION_NOT_TERMINATED, 'message');
    } finally {
      this.#terminatingId = null;
    }
  }

  /** Sign-out: everything goes, and a load still on its way is dropped. */
  reset(): void {
    this.#number += 1;
    this.#running = null;
    this.#sessions = [];
    this.#loading = false;
    this.#error = null;
    this.#terminatingId = null;
  }
}

const sessionDates = new Map<string, Intl.DateTimeFormat>();

/** A medium date and a short time in the page's locale, from seconds. */
export function sessionDate(seconds: number, locale?: string, timeZone?: string): string {
  const key = `${locale ?? ''}|${timeZone ?? ''}`;
  let format = sessionDates.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short', timeZone });
    sessionDates.set(key, format);
  }
  return format.format(seconds * 1000);
}
