import { describe, expect, it, vi } from 'vitest';
import { AuthState } from '../auth/AuthState.ts';
import type { AuthGateway, AuthUser } from '../auth/types.ts';
import { AccountActions } from './AccountActions.svelte.ts';
import {
  checkPasswordChange,
  checkUsernameChange,
  CURRENT_PASSWORD_MISSING,
  NEW_PASSWORD_LENGTH,
  NEW_PASSWORDS_DIFFER,
} from './accountChanges.ts';
import { SEED_NOT_COPIED, SEED_NOT_ISSUED, SeedCard, type SeedClipboard } from './seedCard.svelte.ts';

const RULE = 'Username must be 3–32 characters using letters, numbers, or inner underscores.';
const astral = (n: number) => '𝒳'.repeat(n);

describe('change dialog checks', () => {
  it.each([
    { name: ' Ab1 ', password: 'pw', result: { ok: true, request: { currentPassword: 'pw', kind: 'username', newUsername: 'Ab1' } } },
    { name: 'Ab_C', password: 'pw', result: { ok: true, request: { currentPassword: 'pw', kind: 'username', newUsername: 'Ab_C' } } },
    { name: 'ab', password: 'pw', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: '_ab', password: 'pw', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: 'ab_', password: 'pw', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: 'a-b', password: 'pw', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: 'a'.repeat(33), password: 'pw', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: 'ab', password: '', result: { ok: false, error: RULE, field: 'newUsername' } },
    { name: 'Abc', password: '', result: { ok: false, error: CURRENT_PASSWORD_MISSING, field: 'currentPassword' } },
  ])('user name "$name"', ({ name, password, result }) => {
    expect(checkUsernameChange(name, password)).toEqual(result);
  });

  it.each([
    { current: '', next: 'x', confirm: 'y', error: CURRENT_PASSWORD_MISSING, field: 'currentPassword' },
    { current: 'old', next: '12345', confirm: '12345', error: NEW_PASSWORD_LENGTH, field: 'newPassword' },
    { current: 'old', next: astral(17), confirm: astral(17), error: NEW_PASSWORD_LENGTH, field: 'newPassword' },
    { current: 'old', next: '123456', confirm: '123457', error: NEW_PASSWORDS_DIFFER, field: 'confirmPassword' },
    { current: 'old', next: astral(16), confirm: astral(16), error: null, field: null },
    { current: 'old', next: '123456', confirm: '123456', error: null, field: null },
  ])('password "$next"', ({ current, next, confirm, error, field }) => {
    const check = checkPasswordChange(current, next, confirm);
    if (error === null) {
      expect(check).toEqual({ ok: true, request: { confirmPassword: confirm, currentPassword: current, kind: 'password', newPassword: next } });
    } else {
      expect(check).toEqual({ ok: false, error, field });
    }
  });
});

function clipboard(overrides: Partial<SeedClipboard> = {}): SeedClipboard {
  return { writeText: async () => undefined, copyBySelection: () => true, ...overrides };
}

describe('seed card', () => {
  it('shows the seed once, copies it and hides it for good', async () => {
    const written: string[] = [];
    const issue = vi.fn(async () => 'seed words');
    const card = new SeedCard(issue, () => false, clipboard({ writeText: async (t) => void written.push(t) }));
    await card.show();
    expect([card.seed, card.issued]).toEqual(['seed words', true]);
    await card.show();
    expect(issue).toHaveBeenCalledTimes(1);
    await card.copy();
    expect([written, card.copied]).toEqual([['seed words'], true]);
    card.hide();
    expect([card.seed, card.copied, card.issued]).toEqual([null, false, true]);
    await card.show();
    expect(issue).toHaveBeenCalledTimes(1);
  });

  it.each([
    { failure: new Error('A recovery phrase has already been issued.'), error: 'A recovery phrase has already been issued.', issued: true },
    { failure: new Error('The authentication service could not be reached.'), error: 'The authentication service could not be reached.', issued: false },
    { failure: 'plain text', error: SEED_NOT_ISSUED, issued: false },
  ])('a failure $failure', async ({ failure, error, issued }) => {
    const card = new SeedCard(() => Promise.reject(failure), () => false, clipboard());
    await card.show();
    expect([card.error, card.issued, card.issuing, card.seed]).toEqual([error, issued, false, null]);
  });

  it('ignores "Show" while issuing and once issued before', async () => {
    let release!: (seed: string) => void;
    const issue = vi.fn(() => new Promise<string>((resolve) => (release = resolve)));
    const card = new SeedCard(issue, () => false, clipboard());
    const first = card.show();
    void card.show();
    release('s');
    await first;
    expect(issue).toHaveBeenCalledTimes(1);
    const before = new SeedCard(issue, () => true, clipboard());
    await before.show();
    expect(issue).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'without the clipboard interface, through a selection', board: clipboard({ writeText: undefined }), copied: true, error: null },
    { name: 'a selection copy refused', board: clipboard({ writeText: undefined, copyBySelection: () => false }), copied: false, error: SEED_NOT_COPIED },
    { name: 'the clipboard refusing', board: clipboard({ writeText: () => Promise.reject(new Error('denied')) }), copied: false, error: SEED_NOT_COPIED },
  ])('copy $name', async ({ board, copied, error }) => {
    const card = new SeedCard(async () => 'seed', () => false, board);
    await card.show();
    await card.copy();
    expect([card.copied, card.error]).toEqual([copied, error]);
  });
});

const alice: AuthUser = { createdAt: 1, id: 'u1', role: 'user', seedIssued: false, username: 'alice' };

describe('account actions', () => {
  it('runs one account change at a time and answers false to a second at once', async () => {
    let finish!: (user: AuthUser) => void;
    const gateway = {
      currentUser: async () => alice,
      changeUsername: () => new Promise<AuthUser>((resolve) => (finish = resolve)),
      changePassword: vi.fn(async () => undefined),
    } as unknown as AuthGateway;
    const auth = new AuthState(gateway);
    await auth.restore();
    const actions = new AccountActions(auth);
    const first = actions.changeUsername('Alicia', 'pw');
    expect(actions.operation).toBe('username');
    await expect(actions.changePassword('pw', 'new password')).resolves.toBe(false);
    expect(gateway.changePassword).not.toHaveBeenCalled();
    finish({ ...alice, username: 'Alicia' });
    await expect(first).resolves.toBe(true);
    expect([actions.accountBusy, auth.snapshot.user?.username]).toEqual([false, 'Alicia']);
  });

  it('waits for pending workspace writes before signing out, once at a time', async () => {
    const order: string[] = [];
    const gateway = { currentUser: async () => alice, logout: async () => void order.push('logout') } as unknown as AuthGateway;
    const auth = new AuthState(gateway);
    await auth.restore();
    let settle!: () => void;
    const actions = new AccountActions(auth, () => new Promise<void>((resolve) => (settle = () => (order.push('settled'), resolve()))));
    const first = actions.logout();
    void actions.logout();
    expect(actions.signingOut).toBe(true);
    settle();
    await first;
    expect(order).toEqual(['settled', 'logout']);
    expect(auth.snapshot.phase).toBe('anonymous');
  });

  it('hands the seed sentence on as an error message', async () => {
    const gateway = { currentUser: async () => alice, issueSeed: () => Promise.reject('A recovery phrase has already been issued.') } as unknown as AuthGateway;
    const auth = new AuthState(gateway);
    await auth.restore();
    await expect(new AccountActions(auth).issueSeed()).rejects.toThrow('A recovery phrase has already been issued.');
  });
});
