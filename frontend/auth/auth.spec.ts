import { describe, expect, it, vi } from 'vitest';
import { AuthController } from './AuthController.ts';
import { AuthState } from './AuthState.ts';
import {
  BrowserAuthGateway,
  PASSWORD_CHANGE_REJECTED,
  PRESENCE_REJECTED,
  SESSION_TERMINATION_REJECTED,
  SIGN_OUT_REJECTED,
} from './browserGateway.ts';
import { ServiceReplyError } from '../lib/transport/browser.ts';
import { DesktopAuthGateway } from './desktopGateway.ts';
import { derivePasswordProof } from './passwordProof.ts';
import { validateSignIn, type SignInForm } from './signInForm.ts';
import type { AuthGateway, AuthUser } from './types.ts';

const alice: AuthUser = { createdAt: 1, id: 'u1', role: 'user', seedIssued: false, username: 'alice' };

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (r: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function fakeGateway(overrides: Partial<AuthGateway> = {}): AuthGateway {
  return {
    currentUser: vi.fn(async () => null),
    login: vi.fn(async () => alice),
    register: vi.fn(async () => alice),
    loginWithSeed: vi.fn(async () => alice),
    issueSeed: vi.fn(async () => 'phrase'),
    changeUsername: vi.fn(async (_c: string, n: string) => ({ ...alice, username: n })),
    changePassword: vi.fn(async () => undefined),
    logout: vi.fn(async () => undefined),
    presence: vi.fn(async () => undefined),
    listSessions: vi.fn(async () => []),
    terminateSession: vi.fn(async () => undefined),
    ...overrides,
  };
}

async function signedIn(gateway = fakeGateway()) {
  const state = new AuthState(gateway);
  await state.authenticate('login', 'alice', 'secret1');
  return state;
}

describe('AuthState', () => {
  it('restores at start: checking, then the stored user', async () => {
    const controller = new AuthController(fakeGateway({ currentUser: async () => alice }));
    const phases: string[] = [];
    controller.start();
    controller.subscribe((s) => phases.push(s.phase));
    await vi.waitFor(() => expect(controller.snapshot.phase).toBe('authenticated'));
    expect(phases).toEqual(['checking', 'authenticated']);
  });

  it('a failed restore leaves the visitor anonymous with the sentence', async () => {
    const state = new AuthState(fakeGateway({ currentUser: async () => Promise.reject('Offline.') }));
    await state.restore();
    expect(state.snapshot).toEqual({ phase: 'anonymous', user: null, error: 'Offline.' });
  });

  it('drops a sign-in answer that arrives after the session was expired', async () => {
    const late = deferred<AuthUser>();
    const state = new AuthState(fakeGateway({ login: () => late.promise }));
    const outcome = state.authenticate('login', 'alice', 'secret1');
    expect(state.snapshot.phase).toBe('submitting');
    state.expireSession();
    late.resolve(alice);
    await expect(outcome).resolves.toBe(false);
    expect(state.snapshot).toEqual({ phase: 'anonymous', user: null, error: null });
  });

  it('drops a restore answer that arrives after a newer sign-in', async () => {
    const slowMe = deferred<AuthUser | null>();
    const state = new AuthState(fakeGateway({ currentUser: () => slowMe.promise }));
    const restoring = state.restore();
    await state.authenticate('login', 'alice', 'secret1');
    slowMe.resolve(null);
    await restoring;
    expect(state.snapshot.user).toEqual(alice);
  });

  it('drops late outcomes after exit', async () => {
    const late = deferred<AuthUser>();
    const state = new AuthState(fakeGateway({ loginWithSeed: () => late.promise }));
    const outcome = state.authenticateWithSeed('x');
    state.exit();
    late.reject('Too late.');
    await expect(outcome).resolves.toBe(false);
    expect(state.snapshot.phase).toBe('submitting');
  });

  it('ignores a second sign-in while one is under way', async () => {
    const late = deferred<AuthUser>();
    const gateway = fakeGateway({ login: vi.fn(() => late.promise) });
    const state = new AuthState(gateway);
    void state.authenticate('login', 'alice', 'secret1');
    await expect(state.authenticate('login', 'alice', 'secret1')).resolves.toBe(false);
    expect(gateway.login).toHaveBeenCalledTimes(1);
  });

  it.each([
    { failure: 'Invalid username or password.', text: 'Invalid username or password.' },
    { failure: new Error('Bad seed.'), text: 'Bad seed.' },
    { failure: '  ', text: 'The authentication service is unavailable.' },
    { failure: 42, text: 'The authentication service is unavailable.' },
  ])('a failed sign-in shows $text', async ({ failure, text }) => {
    const state = new AuthState(fakeGateway({ register: async () => Promise.reject(failure) }));
    await expect(state.authenticate('register', 'alice', 'secret1')).resolves.toBe(false);
    expect(state.snapshot).toEqual({ phase: 'anonymous', user: null, error: text });
  });

  it('a revoked session signs out with no error even when the sign-out request fails', async () => {
    const state = await signedIn(fakeGateway({ logout: async () => Promise.reject('Offline.') }));
    state.handleSessionRevoked();
    expect(state.snapshot).toEqual({ phase: 'anonymous', user: null, error: null });
  });

  it('a failed sign-out keeps the user and shows the sentence', async () => {
    const state = await signedIn(fakeGateway({ logout: async () => Promise.reject('Offline.') }));
    await expect(state.logout()).resolves.toBe(false);
    expect(state.snapshot).toEqual({ phase: 'authenticated', user: alice, error: 'Offline.' });
  });

  it('issuing a seed marks the user without asking the service again', async () => {
    const gateway = fakeGateway();
    const state = await signedIn(gateway);
    await expect(state.issueSeed()).resolves.toBe('phrase');
    expect(state.snapshot.user?.seedIssued).toBe(true);
    expect(gateway.currentUser).not.toHaveBeenCalled();
    await new AuthState(gateway).issueSeed().then(
      () => expect.unreachable(),
      (e) => expect(e).toBe('Authentication is required.'),
    );
  });

  it('a user name change replaces the user, a password change keeps it', async () => {
    const state = await signedIn();
    await expect(state.changeUsername('alicia', 'secret1')).resolves.toBe(true);
    expect(state.snapshot.user?.username).toBe('alicia');
    await expect(state.changePassword('secret1', 'secret2')).resolves.toBe(true);
    expect(state.snapshot.user?.username).toBe('alicia');
  });
});

const form = (over: Partial<SignInForm>): SignInForm => ({
  mode: 'login',
  method: 'credentials',
  username: 'alice',
  password: 'secret1',
  confirmation: '',
  seed: '',
  ...over,
});
const seed8 = Array.from({ length: 8 }, (_, i) => `${i}`.repeat(8)).join(' ');

describe('validateSignIn', () => {
  it.each([
    { case: 'two-character name', over: { username: 'al' }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: 'one-character name', over: { username: 'a' }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: 'leading underscore', over: { username: '_alice' }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: 'trailing underscore', over: { username: 'alice_' }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: 'hyphen', over: { username: 'al-ice' }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: '33-character name', over: { username: 'a'.repeat(33) }, error: 'Use 3–32 letters, numbers, or inner underscores.' },
    { case: 'five-character password', over: { password: 'abcde' }, error: 'Password must be 6–128 characters.' },
    { case: 'register with 33 characters', over: { mode: 'register' as const, password: 'x'.repeat(33), confirmation: 'x'.repeat(33) }, error: 'Password must be 6–32 characters.' },
    { case: 'login with 129 characters', over: { password: 'x'.repeat(129) }, error: 'Password must be 6–128 characters.' },
    { case: 'confirmation differs', over: { mode: 'register' as const, confirmation: 'secret2' }, error: 'Passwords do not match.' },
    { case: 'seven seed groups', over: { method: 'seed' as const, seed: seed8.split(' ').slice(0, 7).join(' ') }, error: 'Enter all 8 groups from your seed.' },
    { case: 'non-hex seed', over: { method: 'seed' as const, seed: seed8.replace('0', 'g') }, error: 'Enter all 8 groups from your seed.' },
  ])('refuses a $case', ({ over, error }) => {
    expect(validateSignIn(form(over))).toMatchObject({ kind: 'invalid', error });
  });

  it.each([
    { case: 'three characters', over: { username: 'abc' }, username: 'abc' },
    { case: 'upper case kept', over: { username: '  Alice_B ' }, username: 'Alice_B' },
    { case: '33-character login password', over: { password: 'x'.repeat(33) }, username: 'alice' },
    { case: 'emoji counted once', over: { mode: 'register' as const, password: '😀'.repeat(6), confirmation: '😀'.repeat(6) }, username: 'alice' },
  ])('accepts $case', ({ over, username }) => {
    expect(validateSignIn(form(over))).toMatchObject({ kind: 'credentials', username });
  });

  it('normalises seed text with capitals, line breaks and runs of spaces', () => {
    const messy = `  ${seed8.toUpperCase().replace(/ /g, (_m) => '  \n')} `;
    expect(validateSignIn(form({ method: 'seed', seed: messy.replace(/0{8}/, 'ABCDEF01') }))).toEqual({
      kind: 'seed',
      phrase: seed8.replace('00000000', 'abcdef01'),
    });
  });
});

describe('derivePasswordProof', () => {
  it('matches the native known answer and folds the name the same way', async () => {
    const proof = await derivePasswordProof('alice', 'secret1');
    expect(proof).toBe('KGU3G-gykn4_f6J6yrQXPTBVwZjOr0O7FCRRwdLUcIQ');
    await expect(derivePasswordProof('  ALICE\t', 'secret1')).resolves.toBe(proof);
  });
});

describe('BrowserAuthGateway', () => {
  const proof = async (u: string, p: string) => `proof(${u},${p})`;

  it('sends the proof, never the password, to the sign-in paths', async () => {
    const fetchJson = vi.fn(async () => ({ user: alice }));
    const gateway = new BrowserAuthGateway(fetchJson, proof);
    await gateway.register('Alice', 'secret1');
    expect(fetchJson).toHaveBeenCalledWith(
      '/api/auth/register',
      expect.objectContaining({ method: 'POST', body: '{"passwordProof":"proof(Alice,secret1)","username":"Alice"}' }),
      'The authentication service is unavailable.',
    );
    await expect(gateway.register('alice', 'x'.repeat(33))).rejects.toThrow('Password must be 6–32 characters.');
    await expect(gateway.loginWithSeed('1234')).rejects.toThrow('Enter the complete seed phrase.');
  });

  it('answers null for a 401 from the current-user path', async () => {
    const gateway = new BrowserAuthGateway(async () => {
      throw new ServiceReplyError(401, 'Authentication is required.');
    }, proof);
    await expect(gateway.currentUser()).resolves.toBeNull();
  });

  it.each([
    { op: (g: BrowserAuthGateway) => g.changePassword('alice', 'secret1', 'secret2'), text: PASSWORD_CHANGE_REJECTED },
    { op: (g: BrowserAuthGateway) => g.logout(), text: SIGN_OUT_REJECTED },
    { op: (g: BrowserAuthGateway) => g.presence(), text: PRESENCE_REJECTED },
    { op: (g: BrowserAuthGateway) => g.terminateSession('a/b'), text: SESSION_TERMINATION_REJECTED },
  ])('treats {"ok": false} as the refusal "$text"', async ({ op, text }) => {
    const refusing = new BrowserAuthGateway(async () => ({ ok: false }), proof);
    await expect(op(refusing)).rejects.toThrow(text);
    const accepting = new BrowserAuthGateway(async () => ({ ok: true }), proof);
    await expect(op(accepting)).resolves.toBeUndefined();
  });

  it('refuses a seed reply without a phrase', async () => {
    const gateway = new BrowserAuthGateway(async () => ({ seedPhrase: '' }), proof);
    await expect(gateway.issueSeed()).rejects.toThrow('The authentication service is unavailable.');
  });
});

describe('DesktopAuthGateway', () => {
  it('maps each operation to its command and passes sentences on unchanged', async () => {
    const calls: [string, unknown][] = [];
    const invoke = (async (name: string, args?: unknown) => {
      calls.push([name, args]);
      if (name === 'auth_sessions') return { sessions: [{ id: 's1' }] };
      if (name === 'auth_presence') throw 'The presence update was rejected.';
      return null;
    }) as typeof import('../lib/transport/desktop.ts').invoke_command;
    const gateway = new DesktopAuthGateway(invoke);
    await gateway.login('Alice', 'secret1');
    await gateway.loginWithSeed('phrase');
    await gateway.changePassword('alice', 'old', 'new');
    await expect(gateway.listSessions()).resolves.toEqual([{ id: 's1' }]);
    await gateway.terminateSession('s1');
    await expect(gateway.presence()).rejects.toBe('The presence update was rejected.');
    expect(calls).toEqual([
      ['auth_login', { password: 'secret1', username: 'Alice' }],
      ['auth_seed_login', { seedPhrase: 'phrase' }],
      ['auth_change_password', { currentPassword: 'old', newPassword: 'new', username: 'alice' }],
      ['auth_sessions', undefined],
      ['auth_terminate_session', { sessionId: 's1' }],
      ['auth_presence', undefined],
    ]);
  });
});
