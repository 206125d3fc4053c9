// The feed's memory of other users' profiles: names asked for in one turn travel in one
// directory batch, one batch at a time, and every answer (also "no profile") is kept for two
// minutes. Image addresses keep their first form while the node's origin stays the same, so
// images already shown are not loaded again, but never past the access ticket they carry.
import { feedUsername, lookupName, type AuthorProfile } from './authorProfile.ts';

export const AUTHOR_BATCH = 50;
export const AUTHOR_PROFILE_TTL_MS = 120_000;
export const AUTHOR_MEDIA_TTL_MS = 1_800_000;
export const AUTHOR_MEDIA_KEPT = 256;
/** An address is given up this long before its ticket runs out. */
export const TICKET_MARGIN_MS = 30_000;

export interface AuthorProfileSource {
  loadAuthorProfiles?(usernames: readonly string[]): Promise<AuthorProfile[]>;
}

interface Pending {
  promise: Promise<AuthorProfile | null>;
  resolve(profile: AuthorProfile | null): void;
}

interface MediaEntry {
  expiresAt: number;
  uses: number;
  url: string;
}

function origin(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

export class AuthorProfileCache {
  readonly #source: AuthorProfileSource;
  readonly #now: () => number;
  readonly #entries = new Map<string, { expiresAt: number; profile: AuthorProfile | null }>();
  readonly #pending = new Map<string, Pending>();
  readonly #queue = new Set<string>();
  #scheduled = false;
  #inFlight: Promise<void> | null = null;
  #lifecycle = 0;
  readonly #media = new Map<string, MediaEntry>();
  #uses = 0;

  constructor(source: AuthorProfileSource, now: () => number = Date.now) {
    this.#source = source;
    this.#now = now;
  }

  load(username: string): Promise<AuthorProfile | null> {
    const name = feedUsername(username);
    if (name === null || typeof this.#source.loadAuthorProfiles !== 'function') return Promise.resolve(null);
    const entry = this.#entries.get(name);
    if (entry) {
      if (entry.expiresAt > this.#now()) return Promise.resolve(entry.profile);
      this.#entries.delete(name);
    }
    const pending = this.#pending.get(name);
    if (pending) return pending.promise;
    // The directory refuses names shorter than three characters, and would refuse the whole
    // batch with them; such a name simply has no profile.
    if (!lookupName(name)) {
      this.#store(name, null);
      return Promise.resolve(null);
    }
    let resolve!: (profile: AuthorProfile | null) => void;
    const promise = new Promise<AuthorProfile | null>((r) => (resolve = r));
    this.#pending.set(name, { promise, resolve });
    this.#queue.add(name);
    this.#schedule();
    return promise;
  }

  /** The stored answer for the name, when one is still fresh (undefined when none is). */
  peek(username: string): AuthorProfile | null | undefined {
    const name = feedUsername(username);
    const entry = name === null ? undefined : this.#entries.get(name);
    return entry && entry.expiresAt > this.#now() ? entry.profile : undefined;
  }

  /** With a name, forgets that name's answer; without one, everything. */
  clear(username?: string): void {
    if (username === undefined) {
      this.reset();
      return;
    }
    const name = feedUsername(username);
    if (name !== null) this.#entries.delete(name);
  }

  /**
   * An image address that failed to load is dropped with the profile that carried it, and the
   * profile is read again, so the image gets an address with a fresh ticket.
   */
  reloadMedia(username: string, failedUrl: string): Promise<AuthorProfile | null> {
    const name = feedUsername(username);
    if (name === null) return Promise.resolve(null);
    for (const [key, entry] of this.#media) if (entry.url === failedUrl) this.#media.delete(key);
    const stored = this.#entries.get(name)?.profile;
    if (stored && (stored.avatarUrl === failedUrl || stored.bannerUrl === failedUrl)) this.#entries.delete(name);
    return this.load(name);
  }

  /** The area was left: waiting callers get "no profile"; what is stored stays. */
  leave(): void {
    this.#lifecycle += 1;
    for (const pending of this.#pending.values()) pending.resolve(null);
    this.#pending.clear();
    this.#queue.clear();
    this.#scheduled = false;
  }

  reset(): void {
    this.leave();
    this.#entries.clear();
    this.#media.clear();
    this.#uses = 0;
  }

  #store(name: string, profile: AuthorProfile | null): void {
    this.#entries.set(name, { expiresAt: this.#now() + AUTHOR_PROFILE_TTL_MS, profile });
  }

  #schedule(): void {
    if (this.#scheduled) return;
    this.#scheduled = true;
    const lifecycle = this.#lifecycle;
    queueMicrotask(() => {
      if (lifecycle !== this.#lifecycle) return;
      this.#scheduled = false;
      this.#flush();
    });
  }

  #flush(): void {
    if (this.#inFlight || this.#queue.size === 0) return;
    const names = [...this.#queue].slice(0, AUTHOR_BATCH);
    for (const name of names) this.#queue.delete(name);
    const lifecycle = this.#lifecycle;
    const run = (async () => {
      let found: AuthorProfile[] = [];
      try {
        found = await this.#source.loadAuthorProfiles!(names);
      } catch {
        // A failed batch answers "no profile" for each of its names.
      }
      if (lifecycle !== this.#lifecycle) return;
      const byName = new Map<string, AuthorProfile>();
      for (const profile of Array.isArray(found) ? found : []) {
        const name = feedUsername(profile?.username);
        if (name !== null && !byName.has(name)) byName.set(name, this.#withCachedMedia(profile));
      }
      for (const name of names) {
        const profile = byName.get(name) ?? null;
        this.#store(name, profile);
        const pending = this.#pending.get(name);
        this.#pending.delete(name);
        pending?.resolve(profile);
      }
    })();
    this.#inFlight = run;
    void run.finally(() => {
      if (this.#inFlight === run) this.#inFlight = null;
      if (this.#queue.size > 0) this.#schedule();
    });
  }

  #withCachedMedia(profile: AuthorProfile): AuthorProfile {
    const avatarUrl = this.#cacheMediaUrl(profile.avatarHash, profile.avatarUrl, profile.mediaExpiresAt);
    const bannerUrl = this.#cacheMediaUrl(profile.bannerHash, profile.bannerUrl, profile.mediaExpiresAt);
    if (avatarUrl === profile.avatarUrl && bannerUrl === profile.bannerUrl) return profile;
    return { ...profile, avatarUrl, bannerUrl };
  }

  #cacheMediaUrl(key: string | null, url: string | null, ticketExpiresAt: number | null): string | null {
    if (!key || !url) return url;
    const now = this.#now();
    const stored = this.#media.get(key);
    if (stored && stored.expiresAt > now && origin(stored.url) === origin(url)) {
      this.#uses += 1;
      stored.uses = this.#uses;
      return stored.url;
    }
    let expiresAt = now + AUTHOR_MEDIA_TTL_MS;
    if (ticketExpiresAt !== null) expiresAt = Math.min(expiresAt, ticketExpiresAt - TICKET_MARGIN_MS);
    this.#uses += 1;
    this.#media.set(key, { expiresAt, uses: this.#uses, url });
    while (this.#media.size > AUTHOR_MEDIA_KEPT) {
      let least: [string, MediaEntry] | null = null;
      for (const item of this.#media) if (!least || item[1].uses < least[1].uses) least = item;
      this.#media.delete(least![0]);
    }
    return url;
  }
}
