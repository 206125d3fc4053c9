import { invoke_command } from '../lib/transport/desktop.ts';
import type { AuthGateway, AuthUser, DeviceSession } from './types.ts';

type Invoke = typeof invoke_command;

/** Passes each command's answer or sentence on unchanged; the native side checks and derives. */
export class DesktopAuthGateway implements AuthGateway {
  readonly #invoke: Invoke;

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  currentUser(): Promise<AuthUser | null> {
    return this.#invoke<AuthUser | null>('auth_me');
  }
  login(username: string, password: string): Promise<AuthUser> {
    return this.#invoke<AuthUser>('auth_login', { password, username });
  }
  register(username: string, password: string): Promise<AuthUser> {
    return this.#invoke<AuthUser>('auth_register', { password, username });
  }
  loginWithSeed(seedPhrase: string): Promise<AuthUser> {
    return this.#invoke<AuthUser>('auth_seed_login', { seedPhrase });
  }
  issueSeed(): Promise<string> {
    return this.#invoke<string>('auth_issue_seed');
  }
  changeUsername(currentUsername: string, newUsername: string, currentPassword: string): Promise<AuthUser> {
    return this.#invoke<AuthUser>('auth_change_username', { currentPassword, currentUsername, newUsername });
  }
  async changePassword(username: string, currentPassword: string, newPassword: string): Promise<void> {
    await this.#invoke('auth_change_password', { currentPassword, newPassword, username });
  }
  async logout(): Promise<void> {
    await this.#invoke('auth_logout');
  }
  async presence(): Promise<void> {
    await this.#invoke('auth_presence');
  }
  async listSessions(): Promise<DeviceSession[]> {
    const reply = await this.#invoke<{ sessions: DeviceSession[] }>('auth_sessions');
    return reply.sessions;
  }
  async terminateSession(sessionId: string): Promise<void> {
    await this.#invoke('auth_terminate_session', { sessionId });
  }
}
