// The checks of the user-name and password change dialog, in the order the user meets them.
import { isScreenUsername, USERNAME_SERVICE_RULE } from '../auth/checks.ts';

export const CURRENT_PASSWORD_MISSING = 'Enter your current password.';
export const NEW_PASSWORD_LENGTH = 'New password must be 6–32 characters.';
export const NEW_PASSWORDS_DIFFER = 'New passwords do not match.';

export type AccountChangeMode = 'username' | 'password';

export type AccountChangeRequest =
  | { currentPassword: string; kind: 'username'; newUsername: string }
  | { confirmPassword: string; currentPassword: string; kind: 'password'; newPassword: string };

/** A refusal names the field the focus goes back to. */
export type AccountCheck =
  | { ok: true; request: AccountChangeRequest }
  | { ok: false; error: string; field: 'newUsername' | 'currentPassword' | 'newPassword' | 'confirmPassword' };

export function checkUsernameChange(newUsername: string, currentPassword: string): AccountCheck {
  const trimmed = newUsername.trim();
  if (!isScreenUsername(trimmed)) return { ok: false, error: USERNAME_SERVICE_RULE, field: 'newUsername' };
  if (currentPassword === '') return { ok: false, error: CURRENT_PASSWORD_MISSING, field: 'currentPassword' };
  return { ok: true, request: { currentPassword, kind: 'username', newUsername: trimmed } };
}

/** The new password's length counts UTF-16 code units, as the page's text fields do. */
export function checkPasswordChange(currentPassword: string, newPassword: string, confirmPassword: string): AccountCheck {
  if (currentPassword === '') return { ok: false, error: CURRENT_PASSWORD_MISSING, field: 'currentPassword' };
  if (newPassword.length < 6 || newPassword.length > 32) return { ok: false, error: NEW_PASSWORD_LENGTH, field: 'newPassword' };
  if (confirmPassword !== newPassword) return { ok: false, error: NEW_PASSWORDS_DIFFER, field: 'confirmPassword' };
  return { ok: true, request: { confirmPassword, currentPassword, kind: 'password', newPassword } };
}
