// The records the spaces area shows, its snapshot and the small rules shared by its state.
import { isRecord } from '../../lib/looseRecord.ts';
import { failureText } from '../../lib/failureText.ts';
import {
  SARNET_UNAVAILABLE,
  type SarnetPrivateNode,
  type SarnetPublicOption,
  type SarnetSpace,
} from '../SarnetGateway.ts';
import { blank_voice_state, type RoomMessage, type VoiceState } from './roomServices.ts';

export interface SarnetRoom {
  id: string;
  name: string;
  [key: string]: unknown;
}

export interface SarnetInvite {
  id: string;
  code: string | null;
  uses: number;
  maxUses: number;
  /** Unix seconds, or null for an invite that never expires. */
  expiresAt: number | null;
  [key: string]: unknown;
}

export interface SarnetNodeTier {
  id: string;
  kind: string;
  nodeId: string | null;
  deviceName: string | null;
  online: boolean;
  usedBytes: number;
  limitBytes: number;
  [key: string]: unknown;
}

export interface SarnetMember {
  id: string;
  username: string;
  role: string;
  online: boolean;
  self?: boolean;
  [key: string]: unknown;
}

export interface SarnetSpaceDetail {
  id: string;
  name: string;
  description?: string;
  role?: string;
  owner?: { username?: string; [key: string]: unknown };
  storage?: { online?: boolean; [key: string]: unknown };
  members: SarnetMember[];
  rooms: SarnetRoom[];
  invites: SarnetInvite[];
  nodes: SarnetNodeTier[];
  [key: string]: unknown;
}

export type SarnetPhase = 'idle' | 'loading' | 'ready';
export type SarnetView = 'empty' | 'create' | 'join' | 'space';
export type RoomMode = 'text' | 'voice';
export type SarnetOperation =
  | 'create'
  | 'join'
  | 'save-general'
  | 'create-invite'
  | 'revoke-invite'
  | 'create-room'
  | 'delete-room'
  | 'add-node'
  | 'reorder-nodes'
  | 'remove-node';

export interface SarnetSnapshot {
  phase: SarnetPhase;
  error: string | null;
  spaces: SarnetSpace[];
  privateNodes: SarnetPrivateNode[];
  publicOption: SarnetPublicOption;
  view: SarnetView;
  activeSpaceId: string | null;
  detail: SarnetSpaceDetail | null;
  detailPhase: SarnetPhase;
  settingsOpen: boolean;
  inviteCode: string | null;
  operation: SarnetOperation | null;
  activeRoomId: string | null;
  roomMode: RoomMode;
  chatMessages: RoomMessage[];
  chatPhase: SarnetPhase;
  chatCursor: string | null;
  chatHasMore: boolean;
  chatAtLatest: boolean;
  chatSending: boolean;
  chatError: string | null;
  voice: VoiceState;
}

export const PUBLIC_LIMIT_BYTES = 1_073_741_824;

export const default_public_option: Readonly<SarnetPublicOption> = Object.freeze({
  alreadyCreated: false,
  available: false,
  limitBytes: PUBLIC_LIMIT_BYTES,
});

export const initial_sarnet_snapshot: Readonly<SarnetSnapshot> = Object.freeze({
  phase: 'idle',
  error: null,
  spaces: [],
  privateNodes: [],
  publicOption: { ...default_public_option },
  view: 'empty',
  activeSpaceId: null,
  detail: null,
  detailPhase: 'idle',
  settingsOpen: false,
  inviteCode: null,
  operation: null,
  activeRoomId: null,
  roomMode: 'text',
  chatMessages: [],
  chatPhase: 'idle',
  chatCursor: null,
  chatHasMore: false,
  chatAtLatest: true,
  chatSending: false,
  chatError: null,
  voice: blank_voice_state(),
});

export const CHAT_PAGE_SIZE = 40;
export const CHAT_HELD_MAX = 200;
export const CHAT_POLL_MS = 5000;
export const MESSAGE_MAX_UNITS = 4000;

/** One entry per id, a later copy replacing an earlier one; oldest first, ties by id. */
export function merge_room_messages(list: readonly RoomMessage[]): RoomMessage[] {
  const byId = new Map<string, RoomMessage>();
  for (const message of list) byId.set(message.id, message);
  return [...byId.values()].sort((a, b) =>
    a.createdAt !== b.createdAt ? a.createdAt - b.createdAt : a.id < b.id ? -1 : a.id > b.id ? 1 : 0,
  );
}

/** The list with the record put in place of its entry; a record not listed changes nothing. */
export function replace_space<T extends { id: string }>(spaces: readonly T[], record: T): T[] {
  return spaces.map((space) => (space.id === record.id ? record : space));
}

/** A native failure arrives as a text; a browser one as an error; anything else is the fallback. */
export function sarnet_error_text(failure: unknown): string {
  return failureText(failure, SARNET_UNAVAILABLE);
}


/**
 * The named member of a service reply, which must be an object with a text `id`. A 2xx that
 * lacks it (a browser reply that was not JSON is null) fails with the unavailable sentence
 * instead of a type error surfacing in the area.
 */
export function reply_record<T extends { id: string }>(reply: unknown, key: string): T {
  const value = isRecord(reply) ? reply[key] : undefined;
  if (!isRecord(value) || typeof value.id !== 'string') throw new Error(SARNET_UNAVAILABLE);
  return value as T;
}

/** The named list member of a reply, each entry a record with a text `id`. */
export function reply_list<T extends { id: string }>(reply: unknown, key: string): T[] {
  const value = isRecord(reply) ? reply[key] : undefined;
  if (!Array.isArray(value) || !value.every((entry) => isRecord(entry) && typeof entry.id === 'string')) {
    throw new Error(SARNET_UNAVAILABLE);
  }
  return value as T[];
}

/** A loaded detail with its lists present, so the views and operations can read them as lists. */
export function reply_detail(reply: unknown): SarnetSpaceDetail {
  const detail = reply_record<SarnetSpaceDetail>(reply, 'detail');
  const list = (key: string) => (Array.isArray(detail[key]) ? (detail[key] as unknown[]) : []);
  return { ...detail, members: list('members'), rooms: list('rooms'), invites: list('invites'), nodes: list('nodes') } as SarnetSpaceDetail;
}
