import {
  codePointCount,
  isScreenUsername,
  normalizeSeedPhrase,
  passwordLengthText,
  PASSWORDS_DIFFER,
  SEED_GROUPS,
  USERNAME_RULE,
} from './checks.ts';
import type { AuthMode } from './types.ts';

export type SignInMethod = 'credentials' | 'seed';
export type SignInField = 'username' | 'password' | 'confirmation' | 'seed';

export interface SignInForm {
  mode: AuthMode;
  method: SignInMethod;
  username: string;
  password: string;
  confirmation: string;
  seed: string;
}

export type SignInSubmission =
  | { kind: 'seed'; phrase: string }
  | { kind: 'credentials'; mode: AuthMode; username: string; password: string }
  | { kind: 'invalid'; error: string; field: SignInField };

/** The screen's own checks, in the order the user meets them; nothing is sent on a failure. */
export function validateSignIn(form: SignInForm): SignInSubmission {
  if (form.method === 'seed') {
    const phrase = normalizeSeedPhrase(form.seed);
    return phrase ? { kind: 'seed', phrase } : { kind: 'invalid', error: SEED_GROUPS, field: 'seed' };
  }
  const username = form.username.trim();
  if (!isScreenUsername(username)) return { kind: 'invalid', error: USERNAME_RULE, field: 'username' };
  const max = form.mode === 'register' ? 32 : 128;
  const count = codePointCount(form.password);
  if (count < 6 || count > max) return { kind: 'invalid', error: passwordLengthText(max), field: 'password' };
  if (form.mode === 'register' && form.password !== form.confirmation) {
    return { kind: 'invalid', error: PASSWORDS_DIFFER, field: 'confirmation' };
  }
  return { kind: 'credentials', mode: form.mode, username, password: form.password };
}
