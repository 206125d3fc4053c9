import { error, jsonBody, ok, type Reply, type Router } from '../router.ts';
import { isReply, newSeedPhrase, type DoubleSession, type DoubleState, type DoubleUser } from '../state.ts';

// Browser-mode authentication: the page derives the password proof itself and the service
// keeps the session in a cookie instead of handing out a bearer token. Users and sessions
// are the ones the desktop paths use, so an account works from either side.

const SESSION_MS = 30 * 24 * 60 * 60 * 1000;
const USERNAME = /^[a-z0-9](?:[a-z0-9_]{1,30})[a-z0-9]$/;

export const INVALID_CREDENTIALS = 'Invalid username or password.';
export const USERNAME_TAKEN = 'That username is already taken.';
export const INVALID_SEED = 'The seed phrase is not valid.';

interface SignInBody {
  passwordProof?: unknown;
  username?: unknown;
  seedPhrase?: unknown;
}

export function publicUser(user: DoubleUser) {
  return {
    createdAt: user.createdAt,
    id: user.id,
    role: user.role,
    seedIssued: user.seedIssued,
    username: user.username,
  };
}


function openCookieSession(state: DoubleState, user: DoubleUser): Reply {
  const now = Date.now();
  const session: DoubleSession = {
    // The same 43 URL-safe characters as a desktop session id, so either side can end it.
    id: state.newId(32),
    token: state.newId(32),
    userId: user.id,
    deviceName: 'Browser',
    createdAt: now,
    lastSeenAt: now,
    expiresAt: now + SESSION_MS,
    cookie: true,
  };
  state.sessions.set(session.token, session);
  return {
    status: 200,
    json: { user: publicUser(user) },
    headers: {
      'set-cookie': `quorlen_session=${session.token}; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=${SESSION_MS / 1000}`,
    },
  };
}

/** Names match as the proof's salt does: trimmed, ASCII lower case. */
function signInKey(username: string): string {
  return username.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function accountNamed(state: DoubleState, username: string): DoubleUser | undefined {
  const key = signInKey(username);
  return [...state.users.values()].find((u) => signInKey(u.username) === key);
}

function proofAndName(body: SignInBody | undefined): { username: string; proof: string } | Reply {
  if (typeof body?.username !== 'string' || typeof body.passwordProof !== 'string' || body.passwordProof.length !== 43) {
    return error(400, 'The request body is invalid.');
  }
  return { username: body.username.trim(), proof: body.passwordProof };
}

export function registerAuthBrowserRoutes(router: Router, state: DoubleState): void {
  router.add('POST', '/api/auth/register', async (req) => {
    const input = proofAndName(jsonBody<SignInBody>(req));
    if (isReply(input)) return input;
    if (!USERNAME.test(signInKey(input.username))) {
      return error(400, 'Username must be 3–32 characters using letters, numbers, or inner underscores.');
    }
    if (accountNamed(state, input.username)) return error(409, USERNAME_TAKEN);
    const user: DoubleUser = {
      id: state.newId(16).slice(0, 22),
      username: input.username,
      role: 'user',
      // Whole seconds, as every account's creation time.
      createdAt: Math.floor(Date.now() / 1000),
      seedIssued: false,
      proof: input.proof,
      banned: false,
    };
    state.addUser(user);
    await state.userReady(user);
    return openCookieSession(state, user);
  });

  router.add('POST', '/api/auth/login', (req) => {
    const input = proofAndName(jsonBody<SignInBody>(req));
    if (isReply(input)) return input;
    const user = accountNamed(state, input.username);
    if (!user || user.proof !== input.proof || user.banned) return error(401, INVALID_CREDENTIALS);
    return openCookieSession(state, user);
  });

  router.add('POST', '/api/auth/seed-login', (req) => {
    const phrase = jsonBody<SignInBody>(req)?.seedPhrase;
    if (typeof phrase !== 'string') return error(400, 'The request body is invalid.');
    const user = [...state.users.values()].find((u) => u.seedPhrase !== undefined && u.seedPhrase === phrase);
    if (!user || user.banned) return error(401, INVALID_SEED);
    return openCookieSession(state, user);
  });

  // The session paths below are shared with the desktop; whichever module registers them
  // first answers, and both read the session from the bearer token or the cookie.
  router.add('GET', '/api/auth/me', (req) => {
    const user = state.requireUser(req);
    return isReply(user) ? user : ok({ user: publicUser(user) });
  });

  router.add('POST', '/api/auth/logout', (req) => {
    const session = state.sessionOf(req);
    if (session) state.sessions.delete(session.token);
    return {
      status: 200,
      json: { ok: true },
      headers: { 'set-cookie': 'quorlen_session=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0' },
    };
  });

  router.add('POST', '/api/auth/account/seed', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    user.seedPhrase = newSeedPhrase();
    user.seedIssued = true;
    return ok({ seedPhrase: user.seedPhrase });
  });
}
