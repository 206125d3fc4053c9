// The spaces feature's service operations: native commands in the desktop, the same REST
// requests from the page in a browser. No state, no cache, no retries.
import { isDesktopShell } from '../lib/transport/shell.ts';
import { invoke_command } from '../lib/transport/desktop.ts';
import { fetch_json, jsonRequest, type RequestOptions } from '../lib/transport/browser.ts';
import type { StorageSpace } from '../dovrin/records.ts';

export const SARNET_UNAVAILABLE = 'Sarnet service is unavailable.';

export interface SarnetSpaceStorage {
  kind: StorageSpace;
  limitBytes: number;
  usedBytes: number;
}

export interface SarnetSpace {
  id: string;
  name: string;
  role?: string;
  storage?: SarnetSpaceStorage;
  [key: string]: unknown;
}

export interface SarnetPrivateNode {
  nodeId: string;
  deviceName: string;
  online: boolean;
  availableBytes: number;
}

export interface SarnetPublicOption {
  alreadyCreated: boolean;
  available: boolean;
  limitBytes: number;
}

export interface SarnetBootstrap {
  spaces: SarnetSpace[];
  privateNodes: SarnetPrivateNode[];
  publicOption: SarnetPublicOption;
}

export interface SarnetCreateInput {
  description: string;
  name: string;
  nodeId?: string | null;
  storage: string;
}

export interface SarnetUpdateInput {
  description: string;
  name: string;
}

export interface SarnetInviteInput {
  expiresInDays: number | null;
  maxUses: number | null;
}

export interface SarnetNodeInput {
  nodeId: string | null;
  storage: string;
}

/** Replies the spaces area reads field by field; the gateway passes them on as received. */
export type SarnetReply = Record<string, unknown>;

export interface SarnetGateway {
  bootstrap(): Promise<SarnetBootstrap>;
  createSpace(input: SarnetCreateInput): Promise<{ space: SarnetSpace; inviteCode: string }>;
  joinSpace(inviteCode: string): Promise<{ space: SarnetSpace }>;
  loadSpace(spaceId: string): Promise<{ detail: SarnetReply }>;
  messageRoute(spaceId: string, roomId: string): Promise<SarnetReply>;
  updateSpace(spaceId: string, input: SarnetUpdateInput): Promise<{ space: SarnetSpace }>;
  createInvite(spaceId: string, input: SarnetInviteInput): Promise<{ invite: SarnetReply }>;
  revokeInvite(spaceId: string, inviteId: string): Promise<void>;
  createRoom(spaceId: string, name: string): Promise<{ room: SarnetReply }>;
  deleteRoom(spaceId: string, roomId: string): Promise<void>;
  addNode(spaceId: string, input: SarnetNodeInput): Promise<{ node: SarnetReply }>;
  reorderNodes(spaceId: string, tierIds: string[]): Promise<{ nodes: SarnetReply[] }>;
  removeNode(spaceId: string, tierId: string): Promise<void>;
  voiceIce(): Promise<SarnetReply>;
}

export type SarnetCommandCaller = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export class DesktopSarnetGateway implements SarnetGateway {
  readonly #invoke: SarnetCommandCaller;

  constructor(invoke: SarnetCommandCaller = invoke_command) {
    this.#invoke = invoke;
  }

  bootstrap() {
    return this.#invoke<SarnetBootstrap>('sarnet_bootstrap');
  }
  createSpace(input: SarnetCreateInput) {
    return this.#invoke<{ space: SarnetSpace; inviteCode: string }>('sarnet_create_space', { input });
  }
  joinSpace(inviteCode: string) {
    return this.#invoke<{ space: SarnetSpace }>('sarnet_join_space', { inviteCode });
  }
  loadSpace(spaceId: string) {
    return this.#invoke<{ detail: SarnetReply }>('sarnet_space_detail', { spaceId });
  }
  messageRoute(spaceId: string, roomId: string) {
    return this.#invoke<SarnetReply>('sarnet_room_route', { roomId, spaceId });
  }
  updateSpace(spaceId: string, input: SarnetUpdateInput) {
    return this.#invoke<{ space: SarnetSpace }>('sarnet_update_space', { input, spaceId });
  }
  createInvite(spaceId: string, input: SarnetInviteInput) {
    return this.#invoke<{ invite: SarnetReply }>('sarnet_create_invite', { input, spaceId });
  }
  revokeInvite(spaceId: string, inviteId: string) {
    return this.#invoke<void>('sarnet_revoke_invite', { inviteId, spaceId });
  }
  createRoom(spaceId: string, name: string) {
    return this.#invoke<{ room: SarnetReply }>('sarnet_create_room', { name, spaceId });
  }
  deleteRoom(spaceId: string, roomId: string) {
    return this.#invoke<void>('sarnet_delete_room', { roomId, spaceId });
  }
  addNode(spaceId: string, input: SarnetNodeInput) {
    return this.#invoke<{ node: SarnetReply }>('sarnet_add_node', { input, spaceId });
  }
  reorderNodes(spaceId: string, tierIds: string[]) {
    return this.#invoke<{ nodes: SarnetReply[] }>('sarnet_reorder_nodes', { spaceId, tierIds });
  }
  removeNode(spaceId: string, tierId: string) {
    return this.#invoke<void>('sarnet_remove_node', { spaceId, tierId });
  }
  voiceIce() {
    return this.#invoke<SarnetReply>('sarnet_voice_ice');
  }
}

export type SarnetFetcher = <T = unknown>(url: string, init: RequestOptions, fallbackMessage: string) => Promise<T>;

const id = encodeURIComponent;
const GET: RequestOptions = { method: 'GET' };

export class BrowserSarnetGateway implements SarnetGateway {
  readonly #fetch: SarnetFetcher;

  constructor(fetcher: SarnetFetcher = fetch_json) {
    this.#fetch = fetcher;
  }

  #sarnet_fetch<T>(path: string, init: RequestOptions): Promise<T> {
    return this.#fetch<T>(path, init, SARNET_UNAVAILABLE);
  }

  bootstrap() {
    return this.#sarnet_fetch<SarnetBootstrap>('/api/sarnet/bootstrap', GET);
  }
  createSpace(input: SarnetCreateInput) {
    return this.#sarnet_fetch<{ space: SarnetSpace; inviteCode: string }>('/api/sarnet/spaces', jsonRequest('POST', input));
  }
  joinSpace(inviteCode: string) {
    return this.#sarnet_fetch<{ space: SarnetSpace }>('/api/sarnet/join', jsonRequest('POST', { inviteCode }));
  }
  loadSpace(spaceId: string) {
    return this.#sarnet_fetch<{ detail: SarnetReply }>(`/api/sarnet/spaces/${id(spaceId)}`, GET);
  }
  messageRoute(spaceId: string, roomId: string) {
    return this.#sarnet_fetch<SarnetReply>(`/api/sarnet/spaces/${id(spaceId)}/rooms/${id(roomId)}/route`, GET);
  }
  updateSpace(spaceId: string, input: SarnetUpdateInput) {
    return this.#sarnet_fetch<{ space: SarnetSpace }>(`/api/sarnet/spaces/${id(spaceId)}`, jsonRequest('PATCH', input));
  }
  createInvite(spaceId: string, input: SarnetInviteInput) {
    return this.#sarnet_fetch<{ invite: SarnetReply }>(`/api/sarnet/spaces/${id(spaceId)}/invites`, jsonRequest('POST', input));
  }
  async revokeInvite(spaceId: string, inviteId: string) {
    await this.#sarnet_fetch(`/api/sarnet/spaces/${id(spaceId)}/invites/${id(inviteId)}`, { method: 'DELETE' });
  }
  createRoom(spaceId: string, name: string) {
    return this.#sarnet_fetch<{ room: SarnetReply }>(`/api/sarnet/spaces/${id(spaceId)}/rooms`, jsonRequest('POST', { name }));
  }
  async deleteRoom(spaceId: string, roomId: string) {
    await this.#sarnet_fetch(`/api/sarnet/spaces/${id(spaceId)}/rooms/${id(roomId)}`, { method: 'DELETE' });
  }
  addNode(spaceId: string, input: SarnetNodeInput) {
    return this.#sarnet_fetch<{ node: SarnetReply }>(`/api/sarnet/spaces/${id(spaceId)}/nodes`, jsonRequest('POST', input));
  }
  reorderNodes(spaceId: string, tierIds: string[]) {
    return this.#sarnet_fetch<{ nodes: SarnetReply[] }>(`/api/sarnet/spaces/${id(spaceId)}/nodes`, jsonRequest('PATCH', { tierIds }));
  }
  async removeNode(spaceId: string, tierId: string) {
    await this.#sarnet_fetch(`/api/sarnet/spaces/${id(spaceId)}/nodes/${id(tierId)}`, { method: 'DELETE' });
  }
  voiceIce() {
    return this.#sarnet_fetch<SarnetReply>('/api/sarnet/voice/ice', GET);
  }
}

export function create_sarnet_gateway(desktop: boolean = isDesktopShell()): SarnetGateway {
  return desktop ? new DesktopSarnetGateway() : new BrowserSarnetGateway();
}
