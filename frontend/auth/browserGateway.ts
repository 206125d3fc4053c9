import { fetch_json, jsonRequest, ServiceReplyError, type RequestOptions } from '../lib/transport/browser.ts';
import { checkPasswordLength, checkUsername, normalizeSeedPhrase, SEED_INCOMPLETE } from './checks.ts';
import { AUTH_FALLBACK } from './errorText.ts';
import { derivePasswordProof } from './passwordProof.ts';
import type { AuthGateway, AuthUser, DeviceSession } from './types.ts';

type FetchJson = (url: string, init: RequestOptions, fallback: string) => Promise<unknown>;
type DeriveProof = (username: string, password: string) => Promise<string>;

// The sentences the desktop commands give when the service answers {"ok": false}; a
// cookie session cannot be cleared by the page, so a refused sign-out is a failure too.
export const PRESENCE_REJECTED = 'The presence update was rejected.';
export const PASSWORD_CHANGE_REJECTED = 'The password change was rejected.';
export const SESSION_TERMINATION_REJECTED = 'The session could not be terminated.';
export const SIGN_OUT_REJECTED = 'The sign-out was rejected.';

function userOf(reply: unknown): AuthUser {
  const user = (reply as { user?: unknown } | null)?.user;
  if (!user || typeof user !== 'object') throw new Error(AUTH_FALLBACK);
  return user as AuthUser;
}

function refusedByOk(reply: unknown): boolean {
  return typeof reply === 'object' && reply !== null && (reply as { ok?: unknown }).ok === false;
}

/** Browser mode: the page derives the proofs itself and the service keeps a cookie session. */
export class BrowserAuthGateway implements AuthGateway {
  readonly #fetch: FetchJson;
  readonly #derive: DeriveProof;

  constructor(fetchJson: FetchJson = fetch_json, derive: DeriveProof = derivePasswordProof) {
    this.#fetch = fetchJson;
    this.#derive = derive;
  }

  #send(path: string, init: RequestOptions): Promise<unknown> {
    return this.#fetch(path, init, AUTH_FALLBACK);
  }

  async #sendExpectingOk(path: string, init: RequestOptions, rejected: string): Promise<void> {
    if (refusedByOk(await this.#send(path, init))) throw new Error(rejected);
  }

  async currentUser(): Promise<AuthUser | null> {
    try {
      return userOf(await this.#send('/api/auth/me', { method: 'GET', cache: 'no-store' }));
    } catch (failure) {
      // No session, or one that has ended: an anonymous visitor, not a failure.
      if (failure instanceof ServiceReplyError && failure.status === 401) return null;
      throw failure;
    }
  }

  async #signIn(kind: 'login' | 'register', username: string, password: string): Promise<AuthUser> {
    checkPasswordLength(password, kind === 'register');
    const passwordProof = await this.#derive(username, password);
    return userOf(await this.#send(`/api/auth/${kind}`, jsonRequest('POST', { passwordProof, username })));
  }

  login(username: string, password: string): Promise<AuthUser> {
    return this.#signIn('login', username, password);
  }

  register(username: string, password: string): Promise<AuthUser> {
    return this.#signIn('register', username, password);
  }

  async loginWithSeed(phrase: string): Promise<AuthUser> {
    const seedPhrase = normalizeSeedPhrase(phrase);
    if (!seedPhrase) throw new Error(SEED_INCOMPLETE);
    return userOf(await this.#send('/api/auth/seed-login', jsonRequest('POST', { seedPhrase })));
  }

  async issueSeed(): Promise<string> {
    const reply = (await this.#send('/api/auth/account/seed', jsonRequest('POST'))) as { seedPhrase?: unknown } | null;
    const phrase = reply?.seedPhrase;
    if (typeof phrase !== 'string' || phrase === '') throw new Error(AUTH_FALLBACK);
    return phrase;
  }

  async changeUsername(currentUsername: string, newUsername: string, currentPassword: string): Promise<AuthUser> {
    checkUsername(newUsername);
    checkPasswordLength(currentPassword, false);
    const [passwordProof, newPasswordProof] = await Promise.all([
      this.#derive(currentUsername, currentPassword),
      this.#derive(newUsername, currentPassword),
    ]);
    const body = { newPasswordProof, passwordProof, username: newUsername };
    return userOf(await this.#send('/api/auth/account/username', jsonRequest('PATCH', body)));
  }

  async changePassword(username: string, currentPassword: string, newPassword: string): Promise<void> {
    checkPasswordLength(currentPassword, false);
    checkPasswordLength(newPassword, true);
    const [currentPasswordProof, newPasswordProof] = await Promise.all([
      this.#derive(username, currentPassword),
      this.#derive(username, newPassword),
    ]);
    const body = { currentPasswordProof, newPasswordProof };
    await this.#sendExpectingOk('/api/auth/account/password', jsonRequest('PATCH', body), PASSWORD_CHANGE_REJECTED);
  }

  logout(): Promise<void> {
    return this.#sendExpectingOk('/api/auth/logout', jsonRequest('POST'), SIGN_OUT_REJECTED);
  }

  presence(): Promise<void> {
    return this.#sendExpectingOk('/api/auth/presence', jsonRequest('POST'), PRESENCE_REJECTED);
  }

  async listSessions(): Promise<DeviceSession[]> {
    const reply = (await this.#send('/api/auth/sessions', { method: 'GET', cache: 'no-store' })) as {
      sessions?: DeviceSession[];
    } | null;
    return reply?.sessions ?? [];
  }

  terminateSession(sessionId: string): Promise<void> {
    const path = `/api/auth/sessions/${encodeURIComponent(sessionId)}`;
    return this.#sendExpectingOk(path, jsonRequest('DELETE'), SESSION_TERMINATION_REJECTED);
  }
}
