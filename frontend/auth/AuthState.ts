import { SectionState } from '../lib/state/index.ts';
import { authErrorText } from './errorText.ts';
import type { AuthGateway, AuthMode, AuthSnapshot, AuthUser } from './types.ts';

const CHECKING: AuthSnapshot = Object.freeze({ phase: 'checking', user: null, error: null });
const ANONYMOUS: AuthSnapshot = Object.freeze({ phase: 'anonymous', user: null, error: null });

/**
 * Who is signed in. Every operation that may finish late takes a generation when it starts
 * and publishes only if no newer operation, exit or expiry has raised the counter since,
 * so a late answer can never sign in a user who has since been signed out.
 */
export class AuthState extends SectionState<AuthSnapshot> {
  readonly #gateway: AuthGateway;
  #generation = 0;

  constructor(gateway: AuthGateway) {
    super(CHECKING);
    this.#gateway = gateway;
  }

  get generation(): number {
    return this.#generation;
  }

  #next(): number {
    this.#generation += 1;
    return this.#generation;
  }

  #isCurrent(generation: number): boolean {
    return generation === this.#generation;
  }

  override enter(): void {
    if (this.snapshot.phase !== 'authenticated') void this.restore();
  }

  override exit(): void {
    this.#next();
  }

  clearError(): void {
    if (this.snapshot.error !== null) this.publish({ ...this.snapshot, error: null });
  }

  async restore(): Promise<void> {
    const generation = this.#next();
    this.publish(CHECKING);
    try {
      const user = await this.#gateway.currentUser();
      if (!this.#isCurrent(generation)) return;
      this.publish(user ? { phase: 'authenticated', user, error: null } : ANONYMOUS);
    } catch (failure) {
      if (!this.#isCurrent(generation)) return;
      this.publish({ phase: 'anonymous', user: null, error: authErrorText(failure) });
    }
  }

  authenticate(mode: AuthMode, username: string, password: string): Promise<boolean> {
    return this.#signIn(() =>
      mode === 'register' ? this.#gateway.register(username, password) : this.#gateway.login(username, password),
    );
  }

  authenticateWithSeed(phrase: string): Promise<boolean> {
    return this.#signIn(() => this.#gateway.loginWithSeed(phrase));
  }

  async #signIn(call: () => Promise<AuthUser>): Promise<boolean> {
    if (this.snapshot.phase === 'submitting') return false;
    const generation = this.#next();
    this.publish({ phase: 'submitting', user: null, error: null });
    try {
      const user = await call();
      if (!this.#isCurrent(generation)) return false;
      this.publish({ phase: 'authenticated', user, error: null });
      return true;
    } catch (failure) {
      if (this.#isCurrent(generation)) this.publish({ phase: 'anonymous', user: null, error: authErrorText(failure) });
      return false;
    }
  }

  async issueSeed(): Promise<string> {
    if (this.snapshot.phase !== 'authenticated') throw 'Authentication is required.';
    try {
      const phrase = await this.#gateway.issueSeed();
      const { user } = this.snapshot;
      this.publish({ ...this.snapshot, error: null, user: user ? { ...user, seedIssued: true } : user });
      return phrase;
    } catch (failure) {
      const text = authErrorText(failure);
      this.publish({ ...this.snapshot, error: text });
      throw text;
    }
  }

  async logout(): Promise<boolean> {
    if (this.snapshot.phase !== 'authenticated') return false;
    const generation = this.#next();
    this.#clearErrorNow();
    try {
      await this.#gateway.logout();
      if (!this.#isCurrent(generation)) return false;
      this.publish(ANONYMOUS);
      return true;
    } catch (failure) {
      if (this.#isCurrent(generation)) this.publish({ ...this.snapshot, error: authErrorText(failure) });
      return false;
    }
  }

  async changeUsername(newUsername: string, currentPassword: string): Promise<boolean> {
    const { phase, user } = this.snapshot;
    if (phase !== 'authenticated' || !user) return false;
    const generation = this.#next();
    this.#clearErrorNow();
    try {
      const renamed = await this.#gateway.changeUsername(user.username, newUsername, currentPassword);
      if (!this.#isCurrent(generation)) return false;
      this.publish({ phase: 'authenticated', user: renamed, error: null });
      return true;
    } catch (failure) {
      if (this.#isCurrent(generation)) this.publish({ ...this.snapshot, error: authErrorText(failure) });
      return false;
    }
  }

  async changePassword(currentPassword: string, newPassword: string): Promise<boolean> {
    const { phase, user } = this.snapshot;
    if (phase !== 'authenticated' || !user) return false;
    const generation = this.#next();
    this.#clearErrorNow();
    try {
      await this.#gateway.changePassword(user.username, currentPassword, newPassword);
      if (!this.#isCurrent(generation)) return false;
      this.#clearErrorNow();
      return true;
    } catch (failure) {
      if (this.#isCurrent(generation)) this.publish({ ...this.snapshot, error: authErrorText(failure) });
      return false;
    }
  }

  /** The service ended the session elsewhere: sign out here whatever the sign-out request does. */
  handleSessionRevoked(): void {
    if (this.snapshot.phase !== 'authenticated') return;
    this.#gateway.logout().catch(() => undefined);
    this.expireSession();
  }

  expireSession(): void {
    this.#next();
    this.publish(ANONYMOUS);
  }

  #clearErrorNow(): void {
    if (this.snapshot.error !== null) this.publish({ ...this.snapshot, error: null });
  }
}
