// The frame's handlers of the settings page's account controls: one account change and one
// sign-out at a time.
import type { AuthState } from '../auth/AuthState.ts';

export type AccountOperation = 'username' | 'password' | null;

export class AccountActions {
  #operation = $state<AccountOperation>(null);
  #signingOut = $state(false);
  #running: Promise<void> | null = null;
  readonly #auth: AuthState;
  readonly #settleWrites: () => Promise<void>;

  /** `settleWrites` waits for the open workspace's pending writes, when one is open. */
  constructor(auth: AuthState, settleWrites: () => Promise<void> = async () => undefined) {
    this.#auth = auth;
    this.#settleWrites = settleWrites;
  }

  get operation(): AccountOperation {
    return this.#operation;
  }
  get accountBusy(): boolean {
    return this.#operation !== null;
  }
  get signingOut(): boolean {
    return this.#signingOut;
  }

  changeUsername(newUsername: string, currentPassword: string): Promise<boolean> {
    return this.#run('username', () => this.#auth.changeUsername(newUsername, currentPassword));
  }

  changePassword(currentPassword: string, newPassword: string): Promise<boolean> {
    return this.#run('password', () => this.#auth.changePassword(currentPassword, newPassword));
  }

  issueSeed(): Promise<string> {
    return this.#auth.issueSeed().catch((failure: unknown) => {
      // The state raises the command's sentence as text; the card reads an error's message.
      throw failure instanceof Error ? failure : new Error(typeof failure === 'string' ? failure : '');
    });
  }

  /**
   * A second call while signing out waits for that sign-out, so its caller judges the outcome
   * and not a session that is still on its way out.
   */
  logout(): Promise<void> {
    if (this.#running) return this.#running;
    this.#signingOut = true;
    this.#running = (async () => {
      try {
        await this.#settleWrites();
        await this.#auth.logout();
      } finally {
        this.#signingOut = false;
        this.#running = null;
      }
    })();
    return this.#running;
  }

  /** Sign-out from anywhere drops the mark of a change still on its way. */
  reset(): void {
    this.#operation = null;
  }

  async #run(kind: Exclude<AccountOperation, null>, change: () => Promise<boolean>): Promise<boolean> {
    if (this.#operation !== null) return false;
    this.#operation = kind;
    try {
      return await change();
    } finally {
      this.#operation = null;
    }
  }
}
