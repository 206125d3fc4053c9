// The spaces area's state: the space list, the open space and room, the room's chat with its
// paging and polling, and the hand-off to the call. Replies may interleave with the user's
// moves, so every reply is checked against the counter of the step that asked for it.
import { isRecord } from '../../lib/looseRecord.ts';
import type { MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { SectionState } from '../../lib/state/index.ts';
import type {
  SarnetCreateInput,
  SarnetGateway,
  SarnetNodeInput,
  SarnetSpace,
} from '../SarnetGateway.ts';
import type {
  PresentationSettings,
  RoomMessage,
  RoomMessageClient,
  VoiceSession,
  VoiceState,
} from './roomServices.ts';
import { valid_message_time } from '../room/RoomMessageClient.ts';
import {
  CHAT_HELD_MAX,
  CHAT_PAGE_SIZE,
  CHAT_POLL_MS,
  MESSAGE_MAX_UNITS,
  initial_sarnet_snapshot,
  merge_room_messages,
  replace_space,
  reply_detail,
  reply_list,
  reply_record,
  sarnet_error_text,
  type RoomMode,
  type SarnetInvite,
  type SarnetNodeTier,
  type SarnetOperation,
  type SarnetRoom,
  type SarnetSnapshot,
  type SarnetSpaceDetail,
} from './sarnetRecords.ts';

export const INVITE_MAX_USES = 1000;

/** A whole number of uses from 0 to 1 000; anything else is not a limit the service takes. */
export function valid_invite_uses(value: number): boolean {
  return Number.isInteger(value) && value >= 0 && value <= INVITE_MAX_USES;
}


export class SarnetState extends SectionState<SarnetSnapshot> {
  readonly #gateway: SarnetGateway;
  readonly #chat: RoomMessageClient;
  readonly #voice: VoiceSession;

  #refreshGeneration = 0;
  #detailGeneration = 0;
  #chatGeneration = 0;
  #resetEpoch = 0;
  #active = false;
  #refreshing: Promise<void> | null = null;
  #detailLoad: { spaceId: string; promise: Promise<boolean> } | null = null;
  #pollTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(gateway: SarnetGateway, chat: RoomMessageClient, voice: VoiceSession) {
    super({ ...initial_sarnet_snapshot });
    this.#gateway = gateway;
    this.#chat = chat;
    this.#voice = voice;
    voice.subscribe((state) => this.#takeVoice(state));
  }

  get active(): boolean {
    return this.#active;
  }

  #set(change: Partial<SarnetSnapshot>): void {
    this.publish({ ...this.snapshot, ...change });
  }

  /** Hangs up without waiting: the user's move never waits for the call to end. */
  #hangUp(): void {
    try {
      void Promise.resolve(this.#voice.leave()).catch(() => undefined);
    } catch {
      // A session that fails at once has nothing left to hang up.
    }
  }

  // ----- area hooks -----

  override enter(): void {
    this.#active = true;
    void this.refresh();
  }

  override exit(): void {
    this.#active = false;
    this.#refreshGeneration += 1;
    this.#detailGeneration += 1;
    this.#chatGeneration += 1;
    this.#refreshing = null;
    this.#detailLoad = null;
    this.stopPolling();
    this.#hangUp();
  }

  reset(): void {
    this.#resetEpoch += 1;
    this.#refreshGeneration += 1;
    this.#detailGeneration += 1;
    this.#chatGeneration += 1;
    this.#refreshing = null;
    this.#detailLoad = null;
    this.stopPolling();
    this.#chat.reset();
    this.#hangUp();
    this.publish({ ...initial_sarnet_snapshot, voice: this.snapshot.voice });
  }

  // ----- space list and navigation -----

  refresh(): Promise<void> {
    if (this.#refreshing) return this.#refreshing;
    const generation = ++this.#refreshGeneration;
    const promise = this.#bootstrap(generation).finally(() => {
      if (this.#refreshing === promise) this.#refreshing = null;
    });
    this.#refreshing = promise;
    return promise;
  }

  async #bootstrap(generation: number): Promise<void> {
    this.#set({ error: null, phase: 'loading' });
    let reply;
    try {
      reply = await this.#gateway.bootstrap();
      if (!isRecord(reply) || !Array.isArray(reply.spaces)) throw new Error(sarnet_error_text(null));
    } catch (failure) {
      if (generation === this.#refreshGeneration) this.#set({ error: sarnet_error_text(failure), phase: 'ready' });
      return;
    }
    if (generation !== this.#refreshGeneration) return;
    const s = this.snapshot;
    const known = s.activeSpaceId !== null && reply.spaces.some((space) => space.id === s.activeSpaceId);
    const view = s.view === 'create' || s.view === 'join' ? s.view : known && s.view === 'space' ? 'space' : 'empty';
    this.#set({
      activeSpaceId: known ? s.activeSpaceId : null,
      detail: known ? s.detail : null,
      error: null,
      phase: 'ready',
      privateNodes: Array.isArray(reply.privateNodes) ? reply.privateNodes : [],
      publicOption: isRecord(reply.publicOption) ? reply.publicOption : s.publicOption,
      spaces: reply.spaces,
      settingsOpen: known ? s.settingsOpen : false,
      view,
    });
    const active = this.snapshot.activeSpaceId;
    if (active !== null) await this.loadSpace(active);
  }

  openCreate(): void {
    this.#openForm('create');
  }

  openJoin(): void {
    this.#openForm('join');
  }

  #openForm(view: 'create' | 'join'): void {
    if (this.snapshot.operation !== null) return;
    this.#hangUp();
    this.#set({ error: null, inviteCode: null, settingsOpen: false, view });
  }

  closeForm(): void {
    if (this.snapshot.operation !== null) return;
    this.#set({ error: null, view: this.snapshot.activeSpaceId !== null ? 'space' : 'empty' });
  }

  selectSpace(spaceId: string): void {
    const s = this.snapshot;
    if (!s.spaces.some((space) => space.id === spaceId)) return;
    const changed = spaceId !== s.activeSpaceId;
    if (changed) this.#hangUp();
    this.#set({
      activeRoomId: changed ? null : s.activeRoomId,
      activeSpaceId: spaceId,
      detail: changed ? null : s.detail,
      detailPhase: changed ? 'loading' : s.detailPhase,
      error: null,
      inviteCode: null,
      settingsOpen: false,
      view: 'space',
    });
    void this.loadSpace(spaceId);
  }

  selectRoom(roomId: string): void {
    const s = this.snapshot;
    if (!s.detail || !s.activeSpaceId || !s.detail.rooms.some((room) => room.id === roomId)) return;
    if (roomId === s.activeRoomId && s.chatPhase !== 'idle') return;
    this.#hangUp();
    this.#set({ activeRoomId: roomId, roomMode: 'text', settingsOpen: false });
    void this.openChat(s.activeSpaceId, roomId);
  }

  openSettings(): void {
    if (!this.snapshot.detail) return;
    this.#set({ error: null, settingsOpen: true });
  }

  closeSettings(): void {
    this.#set({ error: null, settingsOpen: false });
  }

  loadSpace(spaceId: string | null = this.snapshot.activeSpaceId): Promise<boolean> {
    if (spaceId === null) return Promise.resolve(false);
    if (this.#detailLoad && this.#detailLoad.spaceId === spaceId) return this.#detailLoad.promise;
    const generation = ++this.#detailGeneration;
    const load = { spaceId, promise: this.#loadDetail(spaceId, generation) };
    this.#detailLoad = load;
    void load.promise.finally(() => {
      if (this.#detailLoad === load) this.#detailLoad = null;
    });
    return load.promise;
  }

  async #loadDetail(spaceId: string, generation: number): Promise<boolean> {
    this.#set({ detailPhase: 'loading', error: null });
    let detail: SarnetSpaceDetail;
    try {
      detail = reply_detail(await this.#gateway.loadSpace(spaceId));
    } catch (failure) {
      if (generation === this.#detailGeneration) this.#set({ detailPhase: 'ready', error: sarnet_error_text(failure) });
      return false;
    }
    const s = this.snapshot;
    if (generation !== this.#detailGeneration || s.activeSpaceId !== spaceId) return false;
    const first = detail.invites[0];
    if (s.inviteCode && first && !first.code) {
      detail = { ...detail, invites: [{ ...first, code: s.inviteCode }, ...detail.invites.slice(1)] };
    }
    const room = detail.rooms.some((r) => r.id === s.activeRoomId) ? s.activeRoomId : (detail.rooms[0]?.id ?? null);
    this.#set({
      activeRoomId: room,
      detail,
      detailPhase: 'ready',
      error: null,
      spaces: replace_space(s.spaces, detail as SarnetSpace),
    });
    if (room !== null && this.#active) void this.openChat(spaceId, room);
    return true;
  }

  // ----- creating and joining -----

  createSpace(input: SarnetCreateInput): Promise<boolean> {
    return this.#enter('create', async () => {
      const reply = await this.#gateway.createSpace(input);
      const space = reply_record<SarnetSpace>(reply, 'space');
      const code = typeof reply.inviteCode === 'string' ? reply.inviteCode : null;
      return { space, inviteCode: code, publicCreated: input.storage === 'public' };
    });
  }

  joinSpace(inviteCode: string): Promise<boolean> {
    return this.#enter('join', async () => {
      const space = reply_record<SarnetSpace>(await this.#gateway.joinSpace(inviteCode), 'space');
      return { space, inviteCode: null, publicCreated: false };
    });
  }

  async #enter(
    operation: 'create' | 'join',
    work: () => Promise<{ space: SarnetSpace; inviteCode: string | null; publicCreated: boolean }>,
  ): Promise<boolean> {
    if (this.snapshot.operation !== null) return false;
    const epoch = this.#resetEpoch;
    this.#set({ error: null, operation });
    let outcome;
    try {
      outcome = await work();
    } catch (failure) {
      if (epoch === this.#resetEpoch) this.#set({ error: sarnet_error_text(failure), operation: null });
      return false;
    }
    if (epoch !== this.#resetEpoch) return true;
    const s = this.snapshot;
    const { space } = outcome;
    this.#set({
      activeRoomId: null,
      activeSpaceId: space.id,
      detail: null,
      detailPhase: 'loading',
      error: null,
      operation: null,
      settingsOpen: false,
      view: 'space',
      spaces: [space, ...s.spaces.filter((entry) => entry.id !== space.id)],
      inviteCode: outcome.inviteCode,
      ...(outcome.publicCreated ? { publicOption: { ...s.publicOption, alreadyCreated: true, available: false } } : {}),
    });
    await this.loadSpace(space.id);
    return true;
  }

  // ----- operations on the open space -----

  async run(operation: SarnetOperation, work: (current: () => boolean) => Promise<void>): Promise<boolean> {
    const epoch = this.#resetEpoch;
    const current = () => epoch === this.#resetEpoch;
    this.#set({ error: null, operation });
    try {
      await work(current);
    } catch (failure) {
      if (current()) this.#set({ error: sarnet_error_text(failure), operation: null });
      return false;
    }
    if (current()) this.#set({ error: null, operation: null });
    return true;
  }

  /** The space the operation is for, or null when one may not start now. */
  #operable(): SarnetSpaceDetail | null {
    const s = this.snapshot;
    return s.detail !== null && s.operation === null ? s.detail : null;
  }

  /**
   * Lays an operation's outcome over the detail on screen, but only while that detail is still
   * the space the request was sent for: the rail stays usable during an operation, and another
   * space's detail must never take this one's rooms, invites or tiers.
   */
  #applyToSpace(spaceId: string, change: (detail: SarnetSpaceDetail, s: SarnetSnapshot) => Partial<SarnetSnapshot>): void {
    const s = this.snapshot;
    if (s.detail === null || s.detail.id !== spaceId) return;
    this.#set(change(s.detail, s));
  }

  updateGeneral(name: string, description: string): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const id = detail.id;
    return this.run('save-general', async (current) => {
      const space = reply_record<SarnetSpace>(await this.#gateway.updateSpace(id, { description, name }), 'space');
      if (!current()) return;
      this.#set({ spaces: replace_space(this.snapshot.spaces, space) });
      this.#applyToSpace(id, (d) => ({ detail: { ...d, ...space } as SarnetSpaceDetail }));
    });
  }

  createInvite(expiresInDays: number, maxUses: number): Promise<boolean> {
    const detail = this.#operable();
    if (!detail || !valid_invite_uses(maxUses)) return Promise.resolve(false);
    const id = detail.id;
    return this.run('create-invite', async (current) => {
      const invite = reply_record<SarnetInvite>(await this.#gateway.createInvite(id, { expiresInDays, maxUses }), 'invite');
      if (current()) this.#applyToSpace(id, (d) => ({ detail: { ...d, invites: [invite, ...d.invites] } }));
    });
  }

  revokeInvite(inviteId: string): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const id = detail.id;
    return this.run('revoke-invite', async (current) => {
      await this.#gateway.revokeInvite(id, inviteId);
      if (current()) {
        this.#applyToSpace(id, (d) => ({ detail: { ...d, invites: d.invites.filter((i) => i.id !== inviteId) } }));
      }
    });
  }

  createRoom(name: string): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const id = detail.id;
    return this.run('create-room', async (current) => {
      const room = reply_record<SarnetRoom>(await this.#gateway.createRoom(id, name), 'room');
      if (!current()) return;
      this.#applyToSpace(id, (d, s) => ({
        detail: { ...d, rooms: [...d.rooms, room] },
        activeRoomId: s.activeRoomId ?? room.id,
      }));
    });
  }

  deleteRoom(roomId: string): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const id = detail.id;
    return this.run('delete-room', async (current) => {
      await this.#gateway.deleteRoom(id, roomId);
      if (!current()) return;
      let reopen = false;
      this.#applyToSpace(id, (d, s) => {
        const rooms = d.rooms.filter((room) => room.id !== roomId);
        const activeRoomId = s.activeRoomId === roomId ? (rooms[0]?.id ?? null) : s.activeRoomId;
        reopen = s.activeRoomId === roomId;
        return { detail: { ...d, rooms }, activeRoomId };
      });
      const room = this.snapshot.activeRoomId;
      if (reopen && room !== null && this.#active && this.snapshot.activeSpaceId === id) void this.openChat(id, room);
    });
  }

  addNode(input: SarnetNodeInput): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const id = detail.id;
    return this.run('add-node', async (current) => {
      const node = reply_record<SarnetNodeTier>(await this.#gateway.addNode(id, input), 'node');
      if (!current()) return;
      if (input.storage === 'public') {
        this.#set({ publicOption: { ...this.snapshot.publicOption, alreadyCreated: true, available: false } });
      }
      this.#applyToSpace(id, (d) => ({ detail: { ...d, nodes: [...d.nodes, node] } }));
    });
  }

  moveNode(tierId: string, delta: number): Promise<boolean> {
    const detail = this.#operable();
    if (!detail) return Promise.resolve(false);
    const i = detail.nodes.findIndex((tier) => tier.id === tierId);
    const j = i + delta;
    if (i < 0 || j < 0 || j >= detail.nodes.length || j === i) return Promise.resolve(false);
    const ids = detail.nodes.map((tier) => tier.id);
    [ids[i], ids[j]] = [ids[j], ids[i]];
    const id = detail.id;
    return this.run('reorder-nodes', async (current) => {
      const nodes = reply_list<SarnetNodeTier>(await this.#gateway.reorderNodes(id, ids), 'nodes');
      if (current()) this.#applyToSpace(id, (d) => ({ detail: { ...d, nodes } }));
    });
  }

  async removeNode(tierId: string): Promise<boolean> {
    const detail = this.#operable();
    const tier = detail?.nodes.find((entry) => entry.id === tierId);
    if (!detail || !tier) return false;
    const id = detail.id;
    const epoch = this.#resetEpoch;
    const ok = await this.run('remove-node', async (current) => {
      await this.#gateway.removeNode(id, tierId);
      // Another space on screen keeps its detail; this one shows the change when next opened.
      if (current() && this.snapshot.activeSpaceId === id) await this.loadSpace(id);
    });
    if (ok && epoch === this.#resetEpoch && tier.kind === 'public') void this.refresh();
    return ok;
  }

  // ----- room chat -----

  isCurrentChat(generation: number, spaceId: string, roomId: string): boolean {
    const s = this.snapshot;
    return generation === this.#chatGeneration && s.activeSpaceId === spaceId && s.activeRoomId === roomId;
  }

  async openChat(
    spaceId: string | null = this.snapshot.activeSpaceId,
    roomId: string | null = this.snapshot.activeRoomId,
  ): Promise<void> {
    if (!spaceId || !roomId) return;
    this.stopPolling();
    const generation = ++this.#chatGeneration;
    this.#set({
      chatAtLatest: true,
      chatCursor: null,
      chatError: null,
      chatHasMore: false,
      chatMessages: [],
      chatPhase: 'loading',
      chatSending: false,
    });
    let page;
    try {
      page = await this.#chat.listMessages(spaceId, roomId, null, CHAT_PAGE_SIZE);
    } catch (failure) {
      if (this.isCurrentChat(generation, spaceId, roomId)) this.#set({ chatError: sarnet_error_text(failure), chatPhase: 'ready' });
      return;
    }
    if (!this.isCurrentChat(generation, spaceId, roomId)) return;
    const cursor = page.nextCursor ?? null;
    this.#set({
      chatCursor: cursor,
      chatHasMore: cursor !== null,
      chatMessages: merge_room_messages([...page.messages].reverse()),
      chatPhase: 'ready',
    });
    this.schedulePolling();
    if (this.#active) void Promise.resolve(this.#voice.preview(spaceId, roomId)).catch(() => undefined);
  }

  async loadOlderMessages(): Promise<void> {
    const s = this.snapshot;
    const spaceId = s.activeSpaceId;
    const roomId = s.activeRoomId;
    if (!spaceId || !roomId || s.chatCursor === null || !s.chatHasMore || s.chatPhase === 'loading') return;
    const generation = this.#chatGeneration;
    this.#set({ chatError: null, chatPhase: 'loading' });
    let page;
    try {
      page = await this.#chat.listMessages(spaceId, roomId, s.chatCursor, CHAT_PAGE_SIZE);
    } catch (failure) {
      if (this.isCurrentChat(generation, spaceId, roomId)) this.#set({ chatError: sarnet_error_text(failure), chatPhase: 'ready' });
      return;
    }
    if (!this.isCurrentChat(generation, spaceId, roomId)) return;
    const now = this.snapshot;
    const merged = merge_room_messages([...[...page.messages].reverse(), ...now.chatMessages]);
    const excess = Math.max(0, merged.length - CHAT_HELD_MAX);
    const cursor = page.nextCursor ?? null;
    const atLatest = excess === 0 && now.chatAtLatest;
    this.#set({
      chatAtLatest: atLatest,
      chatCursor: cursor,
      chatHasMore: cursor !== null,
      chatMessages: merged.slice(0, merged.length - excess),
      chatPhase: 'ready',
    });
    if (!atLatest) this.stopPolling();
    else this.#keepPolling();
  }

  async refreshLatestMessages(): Promise<void> {
    const s = this.snapshot;
    const spaceId = s.activeSpaceId;
    const roomId = s.activeRoomId;
    if (!spaceId || !roomId || !s.chatAtLatest || s.chatSending) return;
    const generation = this.#chatGeneration;
    let page;
    try {
      page = await this.#chat.listMessages(spaceId, roomId, null, CHAT_PAGE_SIZE);
    } catch {
      return;
    }
    if (!this.isCurrentChat(generation, spaceId, roomId) || !this.snapshot.chatAtLatest) return;
    const now = this.snapshot;
    const cursor = page.nextCursor ?? null;
    const keepCursor = now.chatMessages.length > CHAT_PAGE_SIZE;
    this.#set({
      chatCursor: keepCursor ? now.chatCursor : cursor,
      chatHasMore: keepCursor ? now.chatHasMore : cursor !== null,
      chatMessages: merge_room_messages([...now.chatMessages, ...[...page.messages].reverse()]).slice(-CHAT_HELD_MAX),
    });
  }

  schedulePolling(): void {
    this.stopPolling();
    if (!this.#active) return;
    const timer = setTimeout(async () => {
      if (this.#pollTimer === timer) this.#pollTimer = null;
      await this.refreshLatestMessages();
      if (this.#active && this.snapshot.chatAtLatest && this.#pollTimer === null) this.schedulePolling();
    }, CHAT_POLL_MS);
    this.#pollTimer = timer;
  }

  stopPolling(): void {
    if (this.#pollTimer !== null) clearTimeout(this.#pollTimer);
    this.#pollTimer = null;
  }

  /**
   * After any request of the open room that worked: a room whose first page failed (or whose
   * polls stopped) polls again, so replies keep coming. A poll already armed or running keeps
   * its own chain.
   */
  #keepPolling(): void {
    if (this.#pollTimer === null && this.#active && this.snapshot.chatAtLatest) this.schedulePolling();
  }

  async sendMessage(text: string): Promise<boolean> {
    const s = this.snapshot;
    const spaceId = s.activeSpaceId;
    const roomId = s.activeRoomId;
    const body = text.trim();
    if (!spaceId || !roomId || body === '' || body.length > MESSAGE_MAX_UNITS || s.chatSending) return false;
    this.#set({ chatError: null, chatSending: true });
    const generation = this.#chatGeneration;
    let message: RoomMessage | undefined;
    try {
      message = await this.#chat.createMessage(spaceId, roomId, body);
    } catch (failure) {
      if (this.isCurrentChat(generation, spaceId, roomId)) this.#set({ chatError: sarnet_error_text(failure), chatSending: false });
      return false;
    }
    if (!this.isCurrentChat(generation, spaceId, roomId)) return true;
    const stored = isRecord(message) && typeof message.id === 'string' && valid_message_time(message.createdAt);
    if (this.snapshot.chatAtLatest && stored && message) {
      // A poll that ended while the send ran may already hold the message: keep one copy.
      const chatMessages = merge_room_messages([...this.snapshot.chatMessages, message]).slice(-CHAT_HELD_MAX);
      this.#set({ chatMessages, chatSending: false });
      this.#keepPolling();
    } else {
      await this.openChat(spaceId, roomId);
    }
    return true;
  }

  async deleteMessage(messageId: string): Promise<boolean> {
    const s = this.snapshot;
    const spaceId = s.activeSpaceId;
    const roomId = s.activeRoomId;
    if (!spaceId || !roomId) return false;
    const generation = this.#chatGeneration;
    try {
      await this.#chat.deleteMessage(spaceId, roomId, messageId);
    } catch (failure) {
      if (this.isCurrentChat(generation, spaceId, roomId)) this.#set({ chatError: sarnet_error_text(failure) });
      return false;
    }
    if (this.isCurrentChat(generation, spaceId, roomId)) {
      this.#set({ chatError: null, chatMessages: this.snapshot.chatMessages.filter((m) => m.id !== messageId) });
      this.#keepPolling();
    }
    return true;
  }

  // ----- voice -----

  #takeVoice(state: VoiceState): void {
    const inCall = state.phase === 'joining' || state.phase === 'connected';
    // The constructor's first call comes before the snapshot is the area's own.
    const s = this.snapshot;
    this.publish({ ...s, voice: { ...state }, roomMode: inCall ? s.roomMode : 'text' });
  }

  async joinVoice(): Promise<boolean> {
    const s = this.snapshot;
    const spaceId = s.activeSpaceId;
    const roomId = s.activeRoomId;
    if (!spaceId || !roomId) return false;
    const epoch = this.#resetEpoch;
    this.#set({ roomMode: 'voice' });
    let ok = false;
    try {
      ok = await this.#voice.join(spaceId, roomId);
    } catch {
      ok = false;
    }
    const now = this.snapshot;
    if (!ok && epoch === this.#resetEpoch && now.activeSpaceId === spaceId && now.activeRoomId === roomId) {
      this.#set({ roomMode: 'text' });
    }
    return ok;
  }

  async leaveVoice(): Promise<void> {
    const epoch = this.#resetEpoch;
    const { activeSpaceId: spaceId, activeRoomId: roomId } = this.snapshot;
    this.#set({ roomMode: 'text' });
    try {
      await this.#voice.leave();
    } catch {
      // Hanging up never fails the user's action.
    }
    const now = this.snapshot;
    if (epoch === this.#resetEpoch && spaceId && roomId && now.activeSpaceId === spaceId && now.activeRoomId === roomId) {
      void Promise.resolve(this.#voice.preview(spaceId, roomId)).catch(() => undefined);
    }
  }

  setRoomMode(mode: RoomMode): void {
    if (mode === 'voice' && this.snapshot.voice.phase !== 'connected') return;
    this.#set({ roomMode: mode });
  }

  toggleMute(): void {
    this.#voice.toggleMute();
  }

  toggleDeafen(): void {
    this.#voice.toggleDeafen();
  }

  toggleCamera(): void {
    void Promise.resolve(this.#voice.toggleCamera()).catch(() => undefined);
  }

  toggleScreen(): void {
    void Promise.resolve(this.#voice.toggleScreen()).catch(() => undefined);
  }

  configurePresentation(settings: PresentationSettings): void {
    void Promise.resolve(this.#voice.configurePresentation(settings)).catch(() => undefined);
  }

  configureMedia(settings: MediaSettings): void {
    void Promise.resolve(this.#voice.configure(settings)).catch(() => undefined);
  }
}
