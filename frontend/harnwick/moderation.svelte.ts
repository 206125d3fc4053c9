// The view's side of the user actions: which action waits for confirmation, whose action
// runs, and what went wrong. Only one action runs at a time.
import { failureText } from '../lib/failureText.ts';
import type { ModerationKind } from './types.ts';

export type ConfirmedKind = Exclude<ModerationKind, 'unban'>;

export const MODERATION_FAILED = 'The moderation action could not be completed.';
export const UNBAN_FAILED = 'The account could not be unbanned.';

export interface ModerationTarget {
  id: string;
  username: string;
}

export interface PendingAction {
  kind: ConfirmedKind;
  user: ModerationTarget;
}

/** An unban opens no dialog, so its failure is shown beside the table, naming the account. */
export interface UnbanFailure {
  username: string;
  text: string;
}

export type ModerateUser = (userId: string, kind: ModerationKind) => Promise<unknown>;

export interface DialogText {
  icon: string;
  title: string;
  text: string;
  confirm: string;
  dangerous: boolean;
  warning: string | null;
}

export function dialogText(kind: ConfirmedKind, username: string): DialogText {
  switch (kind) {
    case 'ban':
      return {
        icon: '!',
        title: 'Ban account',
        text: `${username} will be signed out and blocked from every Quorlen action until an administrator unbans the account.`,
        confirm: 'Ban user',
        dangerous: false,
        warning: null,
      };
    case 'reset-seed':
      return {
        icon: '↻',
        title: 'Reset sign-in seed',
        text: `${username}'s current sign-in seed will stop working immediately. They can show one new seed from Sollery.`,
        confirm: 'Reset seed',
        dangerous: false,
        warning: null,
      };
    case 'erase':
      return {
        icon: '×',
        title: 'Erase account',
        text: `This permanently removes ${username}'s account, conversations, spaces and stored payloads from every Dovrin. Offline Dovrins will finish the cleanup when they reconnect.`,
        confirm: 'Erase everything',
        dangerous: true,
        warning: 'The account is kept suspended only until every reachable Dovrin confirms deletion.',
      };
  }
}

export class ModerationFlow {
  #pending = $state<PendingAction | null>(null);
  #actionError = $state<string | null>(null);
  #busyUserId = $state<string | null>(null);
  #unbanFailure = $state<UnbanFailure | null>(null);
  readonly #moderate: ModerateUser;

  constructor(moderate: ModerateUser) {
    this.#moderate = moderate;
  }

  get pending(): PendingAction | null {
    return this.#pending;
  }
  get actionError(): string | null {
    return this.#actionError;
  }
  get busyUserId(): string | null {
    return this.#busyUserId;
  }
  get busy(): boolean {
    return this.#busyUserId !== null;
  }
  get unbanFailure(): UnbanFailure | null {
    return this.#unbanFailure;
  }
  /** The dialog's own action is running: its buttons wait. */
  get dialogBusy(): boolean {
    return this.#pending !== null && this.#busyUserId === this.#pending.user.id;
  }

  request(kind: ConfirmedKind, user: ModerationTarget): void {
    if (this.busy) return;
    this.#actionError = null;
    this.#unbanFailure = null;
    this.#pending = { kind, user: { id: user.id, username: user.username } };
  }

  /** Resolves true when the action succeeded and the dialog closed. */
  async confirm(): Promise<boolean> {
    const pending = this.#pending;
    if (!pending || this.busy) return false;
    this.#busyUserId = pending.user.id;
    this.#actionError = null;
    try {
      await this.#moderate(pending.user.id, pending.kind);
      this.#pending = null;
      return true;
    } catch (failure) {
      this.#actionError = failureText(failure, MODERATION_FAILED);
      return false;
    } finally {
      this.#busyUserId = null;
    }
  }

  /** Closes the dialog unless its action is running; true when it closed. */
  cancel(): boolean {
    if (this.busy || !this.#pending) return false;
    this.#pending = null;
    this.#actionError = null;
    return true;
  }

  async unban(user: ModerationTarget): Promise<void> {
    if (this.busy) return;
    this.#busyUserId = user.id;
    this.#actionError = null;
    this.#unbanFailure = null;
    try {
      await this.#moderate(user.id, 'unban');
    } catch (failure) {
      const text = failureText(failure, UNBAN_FAILED);
      this.#actionError = text;
      this.#unbanFailure = { username: user.username, text };
    } finally {
      this.#busyUserId = null;
    }
  }

  dismissUnbanFailure(): void {
    this.#unbanFailure = null;
  }
}
