// Desktop authentication API: bearer-token sessions.
import { error, ok, jsonBody, type Router, type Reply, type DoubleRequest } from '../router.ts';
import { isReply, newSeedPhrase, publicUser, type DoubleState, type DoubleUser } from '../state.ts';

const PROOF = /^[A-Za-z0-9_-]{43}$/;

function usernameError(username: unknown): string | undefined {
  if (typeof username !== 'string') return 'A user name is required.';
  const trimmed = username.trim();
  if (trimmed.length < 3 || trimmed.length > 32) return 'User name must be 3–32 characters.';
  if (!/^[A-Za-z0-9_.-]+$/.test(trimmed)) return 'User name may use letters, digits, ".", "-" and "_".';
  return undefined;
}

function signedIn(state: DoubleState, user: DoubleUser, deviceName: unknown): Reply {
  const session = state.createSession(user, typeof deviceName === 'string' ? deviceName : '');
  return ok({ sessionToken: session.token, user: publicUser(user) });
}

function bodyOf(req: DoubleRequest): Record<string, unknown> | undefined {
  const body = jsonBody<Record<string, unknown>>(req);
  return body && typeof body === 'object' && !Array.isArray(body) ? body : undefined;
}


export function registerAuthRoutes(router: Router, state: DoubleState): void {
  router.add('POST', '/api/auth/desktop/register', async (req) => {
    const body = bodyOf(req);
    if (!body) return error(400, 'The request is malformed.');
    const problem = usernameError(body.username);
    if (problem) return error(400, problem);
    if (typeof body.passwordProof !== 'string' || !PROOF.test(body.passwordProof))
      return error(400, 'The password proof is malformed.');
    const username = (body.username as string).trim();
    if (state.userBySignInName(username)) return error(409, 'That user name is already taken.');
    const user = state.createUser(username, body.passwordProof);
    await state.userReady(user);
    return signedIn(state, user, body.deviceName);
  });

  router.add('POST', '/api/auth/desktop/login', (req) => {
    const body = bodyOf(req);
    if (!body || typeof body.username !== 'string' || typeof body.passwordProof !== 'string')
      return error(400, 'The request is malformed.');
    const user = state.userBySignInName(body.username);
    if (!user || user.proof !== body.passwordProof)
      return error(401, 'Invalid user name or password.');
    if (user.banned) return error(403, 'This account is banned.');
    return signedIn(state, user, body.deviceName);
  });

  router.add('POST', '/api/auth/desktop/seed-login', (req) => {
    const body = bodyOf(req);
    if (!body || typeof body.seedPhrase !== 'string') return error(400, 'The request is malformed.');
    const phrase = body.seedPhrase.trim().toLowerCase().split(/\s+/).join(' ');
    const user = [...state.users.values()].find((u) => u.seedPhrase !== undefined && u.seedPhrase === phrase);
    if (!user) return error(401, 'The recovery phrase is not valid.');
    if (user.banned) return error(403, 'This account is banned.');
    return signedIn(state, user, body.deviceName);
  });

  router.add('GET', '/api/auth/me', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({ user: publicUser(user) });
  });

  router.add('POST', '/api/auth/logout', (req) => {
    const session = state.sessionOf(req);
    if (session) state.sessions.delete(session.token);
    return ok({ ok: true });
  });

  router.add('POST', '/api/auth/presence', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({ ok: true });
  });

  router.add('POST', '/api/auth/account/seed', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    if (user.seedIssued) return error(409, 'A recovery phrase has already been issued.');
    user.seedPhrase = newSeedPhrase();
    user.seedIssued = true;
    return ok({ seedPhrase: user.seedPhrase });
  });

  router.add('PATCH', '/api/auth/account/username', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const body = bodyOf(req);
    if (!body || typeof body.passwordProof !== 'string' || typeof body.newPasswordProof !== 'string')
      return error(400, 'The request is malformed.');
    if (body.passwordProof !== user.proof) return error(403, 'The password is incorrect.');
    const problem = usernameError(body.username);
    if (problem) return error(400, problem);
    const username = (body.username as string).trim();
    const holder = state.userBySignInName(username);
    if (holder && holder.id !== user.id) return error(409, 'That user name is already taken.');
    if (!PROOF.test(body.newPasswordProof)) return error(400, 'The password proof is malformed.');
    user.username = username;
    user.proof = body.newPasswordProof;
    return ok({ user: publicUser(user) });
  });

  router.add('PATCH', '/api/auth/account/password', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const body = bodyOf(req);
    if (!body || typeof body.currentPasswordProof !== 'string' || typeof body.newPasswordProof !== 'string')
      return error(400, 'The request is malformed.');
    if (body.currentPasswordProof !== user.proof) return error(403, 'The password is incorrect.');
    if (!PROOF.test(body.newPasswordProof)) return error(400, 'The password proof is malformed.');
    user.proof = body.newPasswordProof;
    return ok({ ok: true });
  });

  router.add('GET', '/api/auth/sessions', (req) => {
    const current = state.sessionOf(req);
    if (!current) return error(401, 'Authentication is required.');
    const now = Date.now();
    const sessions = [...state.sessions.values()]
      .filter((s) => s.userId === current.userId && s.expiresAt > now)
      .map((s) => ({
        id: s.id,
        current: s.id === current.id,
        clientKind: s.cookie ? 'browser' : 'desktop',
        deviceName: s.deviceName,
        createdAt: Math.floor(s.createdAt / 1000),
        lastActiveAt: Math.floor(s.lastSeenAt / 1000),
      }));
    return ok({ sessions });
  });

  router.add('DELETE', '/api/auth/sessions/:id', (req, params) => {
    const current = state.sessionOf(req);
    if (!current) return error(401, 'Authentication is required.');
    const target = [...state.sessions.values()].find((s) => s.id === params.id && s.userId === current.userId);
    if (!target) return error(404, 'Session not found.');
    state.sessions.delete(target.token);
    return ok({ ok: true });
  });
}
