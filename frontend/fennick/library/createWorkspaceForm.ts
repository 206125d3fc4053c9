import { stripWorkspaceExtension } from '../gateway/nameRules.ts';
import type { Platform } from '../gateway/types.ts';

export const NAME_FIELD_LIMIT = 120;
export const EMPTY_NAME = 'Enter a workspace name.';

/** The field keeps the name without the extension, which the dialog shows on its own. */
export function typedWorkspaceName(value: string): string {
  return stripWorkspaceExtension(value);
}

export type NameSubmission = { name: string; error: null } | { name: null; error: string };

export function submittedWorkspaceName(value: string): NameSubmission {
  const name = value.trim();
  return name === '' ? { name: null, error: EMPTY_NAME } : { name, error: null };
}

export function createDialogDescription(platform: Platform): string {
  return platform === 'desktop'
    ? 'Give your portable workspace a clear name. You can rename it later.'
    : 'Give your browser workspace a clear name. It stays on this device.';
}
