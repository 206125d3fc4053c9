// The five profile requests of the service, over the native commands or over HTTPS.
import { fetch_json, jsonRequest, type RequestOptions } from '../../lib/transport/browser.ts';
import { invoke_command } from '../../lib/transport/desktop.ts';
import { isDesktopShell } from '../../lib/transport/shell.ts';

export const PROFILE_UNAVAILABLE = 'Profile storage is unavailable.';

/** The service's record of a published profile; image fields may be missing or null. */
export interface ProfilePointer {
  nodeId: string;
  profileFileId: string;
  avatarFileId?: string | null;
  avatarMimeType?: string | null;
  avatarSize?: number | null;
  bannerFileId?: string | null;
  bannerMimeType?: string | null;
  bannerSize?: number | null;
  /** Seconds since the Unix epoch. */
  updatedAt: number;
}

export interface ProfileCommitInput {
  avatarFileId: string | null;
  avatarMimeType: string | null;
  avatarSize: number;
  bannerFileId: string | null;
  bannerMimeType: string | null;
  bannerSize: number;
  profileFileId: string;
  profileSize: number;
}

export interface ProfileCommit {
  pointer: ProfilePointer;
  previous: ProfilePointer | null;
}

export interface ProfileReservation {
  reservationId: string;
  [key: string]: unknown;
}

export interface ProfileRequests {
  get(): Promise<ProfilePointer | null>;
  reserve(nodeId: string, bytes: number): Promise<ProfileReservation>;
  commit(reservationId: string, input: ProfileCommitInput): Promise<ProfileCommit>;
  cancel(reservationId: string): Promise<void>;
  lookup(usernames: readonly string[]): Promise<unknown[]>;
}

/** Trimmed, lower-cased, without empty names or repeats (first kept), at most 50. */
export function normalizeLookup(usernames: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const raw of usernames) {
    const name = raw.trim().toLowerCase();
    if (name === '' || seen.has(name)) continue;
    seen.add(name);
    if (seen.size === 50) break;
  }
  return [...seen];
}

interface CommitReply {
  profile: ProfilePointer;
  previous?: ProfilePointer | null;
}

const commitOf = (reply: CommitReply): ProfileCommit => ({ pointer: reply.profile, previous: reply.previous ?? null });
const profilesOf = (reply: { profiles?: unknown }): unknown[] => (Array.isArray(reply?.profiles) ? reply.profiles : []);

type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

/** Desktop: the native commands check the arguments and add the session. */
export class ProfileApi implements ProfileRequests {
  readonly #invoke: Invoke;

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  async get() {
    return (await this.#invoke<{ profile?: ProfilePointer | null }>('profile_get')).profile ?? null;
  }
  reserve(nodeId: string, bytes: number) {
    return this.#invoke<ProfileReservation>('profile_reserve', { bytes, nodeId });
  }
  async commit(reservationId: string, input: ProfileCommitInput) {
    return commitOf(await this.#invoke<CommitReply>('profile_commit', { reservationId, input }));
  }
  async cancel(reservationId: string) {
    await this.#invoke('profile_cancel', { reservationId });
  }
  async lookup(usernames: readonly string[]) {
    const names = normalizeLookup(usernames);
    if (names.length === 0) return [];
    return profilesOf(await this.#invoke<{ profiles?: unknown }>('profile_directory', { usernames: names }));
  }
}

type FetchJson = <T>(path: string, init: RequestOptions, fallbackMessage: string) => Promise<T>;

/** Browser mode: the same service paths, with no timeout of their own. */
export class ProfileBrowserApi implements ProfileRequests {
  readonly #fetch: FetchJson;

  constructor(fetchJson: FetchJson = fetch_json) {
    this.#fetch = fetchJson;
  }

  #send<T>(path: string, init: RequestOptions = {}): Promise<T> {
    return this.#fetch<T>(path, init, PROFILE_UNAVAILABLE);
  }

  async get() {
    return (await this.#send<{ profile?: ProfilePointer | null }>('/api/profile')).profile ?? null;
  }
  reserve(nodeId: string, bytes: number) {
    return this.#send<ProfileReservation>('/api/profile/reservations', jsonRequest('POST', { bytes, nodeId }));
  }
  async commit(reservationId: string, input: ProfileCommitInput) {
    const path = `/api/profile/reservations/${encodeURIComponent(reservationId)}`;
    return commitOf(await this.#send<CommitReply>(path, jsonRequest('PATCH', input)));
  }
  async cancel(reservationId: string) {
    await this.#send(`/api/profile/reservations/${encodeURIComponent(reservationId)}`, { method: 'DELETE' });
  }
  async lookup(usernames: readonly string[]) {
    const names = normalizeLookup(usernames);
    if (names.length === 0) return [];
    const query = new URLSearchParams(names.map((name) => ['username', name]));
    return profilesOf(await this.#send<{ profiles?: unknown }>(`/api/profile/directory?${query}`));
  }
}

export function createProfileApi(desktop: boolean = isDesktopShell()): ProfileRequests {
  return desktop ? new ProfileApi() : new ProfileBrowserApi();
}
