import type { Platform } from '../gateway/types.ts';
import { storageLocation } from '../gateway/types.ts';
import type { WorkspaceLibrarySnapshot } from './WorkspaceLibraryController.ts';

/** A piece of the screen's text; names and sentences from elsewhere stay plain text. */
export interface TextPart {
  text: string;
  strong?: boolean;
}

export type EmptyScreenKind = 'opening' | 'error' | 'loading' | 'select' | 'empty';

export interface EmptyScreenContent {
  kind: EmptyScreenKind;
  eyebrow: string;
  heading: string;
  text: TextPart[];
  /** The open failure, shown as an alert with Retry. */
  alert: string | null;
  showCreate: boolean;
  busy: boolean;
}

/** What the editor shows while no workspace is open: the first row whose condition holds. */
export function emptyScreenContent(s: WorkspaceLibrarySnapshot, platform: Platform): EmptyScreenContent {
  const busy = s.isCreatingWorkspace || s.libraryPhase === 'loading' || s.openPhase === 'opening';
  const base = { busy, alert: null, showCreate: true };
  if (s.openPhase === 'opening') {
    return {
      ...base,
      kind: 'opening',
      eyebrow: 'Workspace',
      heading: 'Opening workspace',
      text: [{ text: `Reading objects from ${s.opening?.name ?? ''}.qkw.` }],
      showCreate: false,
    };
  }
  if (s.openError !== null) {
    return { ...base, kind: 'error', eyebrow: 'Workspace unavailable', heading: 'Workspace could not be opened', text: [], alert: s.openError, showCreate: false };
  }
  if (s.libraryPhase === 'loading') {
    return {
      ...base,
      kind: 'loading',
      eyebrow: 'Workspace library',
      heading: 'Loading workspaces',
      text: [{ text: `Reading your files from ${storageLocation(platform)}.` }],
      showCreate: false,
    };
  }
  if (s.files.length > 0) {
    return {
      ...base,
      kind: 'select',
      eyebrow: 'Workspace library',
      heading: 'Select a workspace',
      text: [{ text: 'Choose a file from Files to continue, or create another workspace.' }],
    };
  }
  return {
    ...base,
    kind: 'empty',
    eyebrow: 'Local-first workspace',
    heading: platform === 'desktop' ? 'Create a workspace' : 'Create a browser workspace',
    text:
      platform === 'desktop'
        ? [{ text: 'Create a portable ' }, { text: '.qkw', strong: true }, { text: ' workspace for your knowledge.' }]
        : [{ text: 'Keep a local workspace in this browser.' }],
  };
}
