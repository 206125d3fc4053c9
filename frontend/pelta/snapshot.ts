// What the messaging views render: one immutable snapshot of the engine.
import { failureText } from '../lib/failureText.ts';
import type { UploadProgress } from './transport.ts';
import type { PublicStorageStatus } from './nodeAccess.ts';
import type { ConversationSummary, PeltaMessage, PeltaUser } from './types.ts';

export interface DraftFile {
  id: string;
  blob: Blob;
  mimeType: string;
  name: string;
  size: number;
  url: string;
}

export interface PeltaSnapshot {
  phase: 'idle' | 'loading' | 'ready';
  error: string | null;
  conversations: ConversationSummary[];
  conversationCursor: string | null;
  loadingMoreConversations: boolean;
  activeUser: PeltaUser | null;
  messages: PeltaMessage[];
  hasOlder: boolean;
  loadingHistory: boolean;
  loadingOlder: boolean;
  draft: string;
  draftFiles: DraftFile[];
  attachmentError: string | null;
  sending: boolean;
  uploadProgress: UploadProgress | null;
  searchQuery: string;
  searchPhase: 'idle' | 'loading' | 'ready';
  searchResults: PeltaUser[];
  syncing: boolean;
  selectedNodeId: string;
  stackLimitBytes: number;
  stackUsedBytes: number;
  storageSaving: boolean;
  nodes: unknown[];
  publicStorage: PublicStorageStatus | null;
  openingLocalFiles: boolean;
}

export const INITIAL_SNAPSHOT: PeltaSnapshot = Object.freeze({
  phase: 'idle',
  error: null,
  conversations: [],
  conversationCursor: null,
  loadingMoreConversations: false,
  activeUser: null,
  messages: [],
  hasOlder: false,
  loadingHistory: false,
  loadingOlder: false,
  draft: '',
  draftFiles: [],
  attachmentError: null,
  sending: false,
  uploadProgress: null,
  searchQuery: '',
  searchPhase: 'idle',
  searchResults: [],
  syncing: false,
  selectedNodeId: 'public',
  stackLimitBytes: 104_857_600,
  stackUsedBytes: 0,
  storageSaving: false,
  nodes: [],
  publicStorage: null,
  openingLocalFiles: false,
}) as PeltaSnapshot;

export const UNAVAILABLE = 'Pelta is unavailable.';

export function errorText(failure: unknown): string {
  return failureText(failure, UNAVAILABLE);
}
