// The model of Pelta messaging for the signed-in user: conversation list, open
// conversation, draft, sending, receiving, receipts, deletions, transit storage and the
// live connection. Views render its snapshot and call its operations.
import { SectionState } from '../lib/state/index.ts';
import { AttachmentUrlCache } from './attachmentUrls.ts';
import type { ChatFileArchive } from './chatArchive.ts';
import type { PeltaGateway, StorageReply } from './gateway.ts';
import { LiveConnection, type OpenLiveSocket } from './liveConnection.ts';
import { parseLiveFrame, type LiveFrame } from './liveFrames.ts';
import type { PeltaLocalStore } from './localStore.ts';
import type { PublicStorageStatus } from './nodeAccess.ts';
import { messagePreview, messageSize } from './preview.ts';
import {
  readConversationDeletions,
  readConversations,
  readDeletions,
  readDeliveries,
  readEvicted,
  readStorage,
} from './records.ts';
import { errorText, INITIAL_SNAPSHOT, type DraftFile, type PeltaSnapshot } from './snapshot.ts';
import { mergeStatus, statusRank } from './status.ts';
import type { PeltaTransport } from './transport.ts';
import {
  isComplete,
  type ConversationSummary,
  type Delivery,
  type Evicted,
  type MessageStatus,
  type PeltaMessage,
  type PeltaUser,
  type Space,
  type StorageFigures,
  type UserRef,
} from './types.ts';

export const PAGE_SIZE = 40;
export const VIEW_LIMIT = 120;
export const DRAFT_LIMIT = 16_000;
export const FILES_LIMIT = 12;
export const SEARCH_LIMIT = 32;
export const SEARCH_DELAY_MS = 350;
export const READ_BATCH = 64;
export const DOWNLOADS_AT_ONCE = 3;
export const ARCHIVE_DELAY_MS = 100;
export const RECEIPTS_INTERVAL_MS = 30_000;
export const INBOX_PAGE = 24;
export const BOOTSTRAP_PAGE = 30;
export const FILE_NAME_LIMIT = 180;
export const TOO_MANY_FILES = 'A message can contain up to 12 files.';
export const TOO_LARGE = 'This message is larger than your Pelta cloud window.';
export const MESSAGE_DELETED = 'Message deleted';

type Transport = Pick<PeltaTransport, 'send' | 'prepare' | 'hydrate' | 'complete' | 'discard' | 'reset'>;

export interface PeltaEngineOptions {
  api: PeltaGateway;
  transport: Transport;
  local: PeltaLocalStore;
  loadNodes: () => Promise<unknown[]>;
  loadPublicStorage: () => Promise<PublicStorageStatus | null>;
  openLiveSocket: OpenLiveSocket;
  fileArchive: ChatFileArchive;
  onStorageChanged?: (nodeId: string, space: Space) => void;
  onSessionRevoked?: () => void;
  urls?: AttachmentUrlCache;
  createObjectUrl?: (blob: Blob) => string;
  revokeObjectUrl?: (url: string) => void;
  randomId?: () => string;
  now?: () => number;
}

export interface ScrollPosition {
  atBottom: boolean;
  messageId: string | null;
  offset: number;
  scrollTop: number;
}

/** What failed last: a later success of the same kind makes its sentence stale. */
type ErrorKind = 'list' | 'sync' | 'search' | 'history' | 'send' | 'delete' | 'storage' | 'files';

interface Outgoing {
  owner: string;
  message: PeltaMessage;
  recipient: PeltaUser;
  destination: string;
  files: DraftFile[];
}

interface Download {
  owner: string;
  delivery: Delivery;
  pending: PeltaMessage;
  acknowledge: boolean;
}

interface PreparedDelivery {
  message: PeltaMessage;
  pending: PeltaMessage | null;
  verified: boolean;
  replacesPayload: boolean;
}

function byTime(a: PeltaMessage, b: PeltaMessage): number {
  return a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The message a view keeps when one of the same id arrives. */
export function mergeMessage(old: PeltaMessage, next: PeltaMessage, replacesPayload: boolean): PeltaMessage {
  const status = mergeStatus(old.status, next.status);
  if (isComplete(next) && !isComplete(old)) return { ...next, status };
  if (replacesPayload) {
    if (isComplete(old) && !isComplete(next)) return { ...old, status };
    return { ...next, status };
  }
  return { ...old, status };
}

function sortConversations(list: ConversationSummary[]): ConversationSummary[] {
  return [...list].sort((a, b) => (b.lastMessage?.sentAt ?? 0) - (a.lastMessage?.sentAt ?? 0));
}

export class PeltaEngine extends SectionState<PeltaSnapshot> {
  readonly #o: Required<Omit<PeltaEngineOptions, 'urls' | 'createObjectUrl' | 'revokeObjectUrl'>>;
  readonly urls: AttachmentUrlCache;
  readonly #createUrl: (blob: Blob) => string;
  readonly #revokeUrl: (url: string) => void;
  readonly #live: LiveConnection;

  #owner: string | null = null;
  #entered = false;
  #gen = { list: 0, lifecycle: 0, conversation: 0, search: 0, storage: 0 };
  #refreshing: Promise<void> | null = null;
  #storageRefresh: Promise<void> | null = null;
  #savingStorage = false;
  #localCursor: string | null = null;
  #cloudCursors: { peer: string | null; self: string | null } = { peer: null, self: null };
  #outgoing: Outgoing[] = [];
  #transfer: { peerId: string; done: Promise<void> } | null = null;
  #downloads = new Map<string, Download>();
  #downloadOrder: string[] = [];
  #downloading = new Set<string>();
  #deleted = new Set<string>();
  #deletingConversations = new Set<string>();
  #scroll = new Map<string, ScrollPosition>();
  #heights = new Map<string, number>();
  #archiveTimers = new Map<string, ReturnType<typeof setTimeout>>();
  #searchTimer: ReturnType<typeof setTimeout> | null = null;
  #syncRunning: Promise<void> | null = null;
  #syncAgain = false;
  #marking = new Set<string>();
  #receiptsAt = new Map<string, number>();
  #receiptsRunning = false;
  #openingFiles = false;
  #errorKind: ErrorKind | null = null;
  /** Users met in this lifecycle, for names and online states. */
  #people = new Map<string, PeltaUser>();
  /**
   * Presence the socket told of users not met yet: it speaks only of changes (and of who is
   * online as it connects), so a first message from such a user must not show them offline.
   */
  #presence = new Map<string, boolean>();

  constructor(options: PeltaEngineOptions) {
    super(INITIAL_SNAPSHOT);
    this.#o = {
      onStorageChanged: () => {},
      onSessionRevoked: () => {},
      randomId: () => crypto.randomUUID(),
      now: () => Date.now(),
      ...options,
    } as Required<Omit<PeltaEngineOptions, 'urls' | 'createObjectUrl' | 'revokeObjectUrl'>>;
    this.urls = options.urls ?? new AttachmentUrlCache();
    this.#createUrl = options.createObjectUrl ?? ((blob) => URL.createObjectURL(blob));
    this.#revokeUrl = options.revokeObjectUrl ?? ((url) => URL.revokeObjectURL(url));
    this.#live = new LiveConnection({
      ticket: () => this.#o.api.liveTicket(),
      open: (url) => this.#o.openLiveSocket(url),
      allowed: () => this.#entered && this.#owner !== null,
      onOpen: () => {
        void this.syncInbox();
        void this.#ownReceipts();
      },
      onMessage: (data) => this.#onFrame(parseLiveFrame(data)),
      onPoll: () => void this.syncInbox(),
    });
  }

  get owner(): string | null {
    return this.#owner;
  }

  get liveConnected(): boolean {
    return this.#live.connected;
  }

  #set(patch: Partial<PeltaSnapshot>): void {
    this.update((s) => ({ ...s, ...patch }));
  }

  #fail(failure: unknown, kind: ErrorKind, patch: Partial<PeltaSnapshot> = {}): void {
    this.#errorKind = kind;
    this.#set({ ...patch, error: errorText(failure) });
  }

  /** Clears the shown sentence when it came from an earlier failure of this kind. */
  #succeeded(kind: ErrorKind): void {
    if (this.#errorKind !== kind) return;
    this.#errorKind = null;
    if (this.snapshot.error !== null) this.#set({ error: null });
  }

  // ── lifecycle ────────────────────────────────────────────────────────────

  configure(owner: string | null): void {
    if (owner !== this.#owner) {
      this.reset();
      this.#owner = owner;
    }
    if (this.#entered && this.#owner) {
      void this.refresh();
      void this.#live.start();
    }
  }

  override enter(): void {
    this.#entered = true;
    if (this.#owner) {
      void this.refresh();
      void this.#live.start();
    }
  }

  override exit(): void {
    this.#entered = false;
    this.#live.stop();
    this.#stopTimers();
    this.#gen.list += 1;
    this.#gen.conversation += 1;
    this.#gen.search += 1;
    this.#refreshing = null;
    this.#set({ loadingHistory: false, loadingMoreConversations: false, loadingOlder: false, searchPhase: 'idle' });
  }

  #stopTimers(): void {
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
    for (const timer of this.#archiveTimers.values()) clearTimeout(timer);
    this.#archiveTimers.clear();
  }

  reset(): void {
    const owner = this.#owner;
    // A message still waiting to go was sent by the user's press: keep it, as not sent.
    if (owner) {
      for (const item of this.#outgoing) void this.#o.local.put(item.owner, { ...item.message, status: 'failed' }).catch(() => {});
    }
    for (const file of this.snapshot.draftFiles) this.#revokeUrl(file.url);
    for (const item of this.#outgoing) for (const file of item.files) this.#revokeUrl(file.url);
    this.#live.reset();
    this.#stopTimers();
    this.#gen = { list: this.#gen.list + 1, lifecycle: this.#gen.lifecycle + 1, conversation: this.#gen.conversation + 1, search: this.#gen.search + 1, storage: this.#gen.storage + 1 };
    this.#refreshing = null;
    this.#storageRefresh = null;
    this.#savingStorage = false;
    this.#localCursor = null;
    this.#cloudCursors = { peer: null, self: null };
    this.#outgoing = [];
    this.#downloads.clear();
    this.#downloadOrder = [];
    this.#downloading.clear();
    this.#deleted.clear();
    this.#deletingConversations.clear();
    this.#scroll.clear();
    this.#heights.clear();
    this.#syncAgain = false;
    this.#syncRunning = null;
    this.#marking.clear();
    this.#receiptsAt.clear();
    this.#receiptsRunning = false;
    this.#openingFiles = false;
    this.#errorKind = null;
    this.#people.clear();
    this.#presence.clear();
    this.urls.clear();
    this.#o.transport.reset();
    this.publish(INITIAL_SNAPSHOT);
  }

  // ── list and storage ─────────────────────────────────────────────────────

  refresh(): Promise<void> {
    this.#refreshing ??= this.#refresh().finally(() => {
      this.#refreshing = null;
    });
    return this.#refreshing;
  }

  async #refresh(): Promise<void> {
    const gen = ++this.#gen.list;
    const lifecycle = this.#gen.lifecycle;
    this.#set({ phase: 'loading' });
    try {
      const [boot, nodes, pub] = await Promise.all([
        this.#o.api.bootstrap(null, BOOTSTRAP_PAGE),
        this.#o.loadNodes().catch(() => this.snapshot.nodes),
        this.#o.loadPublicStorage().catch(() => this.snapshot.publicStorage),
      ]);
      if (gen !== this.#gen.list || lifecycle !== this.#gen.lifecycle) return;
      const conversations = readConversations(boot?.conversations);
      for (const c of conversations) this.#people.set(c.user.id, c.user);
      this.#set({
        conversations: sortConversations(conversations),
        conversationCursor: typeof boot?.nextCursor === 'string' ? boot.nextCursor : null,
        nodes,
        publicStorage: pub,
        phase: 'ready',
        ...this.#storagePatch(readStorage(boot?.storage)),
      });
      this.#succeeded('list');
    } catch (failure) {
      if (gen !== this.#gen.list || lifecycle !== this.#gen.lifecycle) return;
      this.#fail(failure, 'list', { phase: 'ready' });
      this.#live.schedulePoll();
      return;
    }
    await this.syncInbox();
  }

  #storagePatch(storage: StorageFigures | null): Partial<PeltaSnapshot> {
    return storage ? { selectedNodeId: storage.selectedNodeId, stackLimitBytes: storage.stackLimitBytes, stackUsedBytes: storage.stackUsedBytes } : {};
  }

  async loadMoreConversations(): Promise<void> {
    const cursor = this.snapshot.conversationCursor;
    if (!cursor || this.snapshot.loadingMoreConversations) return;
    const gen = this.#gen.list;
    const lifecycle = this.#gen.lifecycle;
    this.#set({ loadingMoreConversations: true });
    try {
      const reply = await this.#o.api.bootstrap(cursor, BOOTSTRAP_PAGE);
      if (gen !== this.#gen.list || lifecycle !== this.#gen.lifecycle) return;
      const listed = new Set(this.snapshot.conversations.map((c) => c.user.id));
      const more = readConversations(reply?.conversations).filter((c) => !listed.has(c.user.id));
      for (const c of more) this.#people.set(c.user.id, c.user);
      this.#set({
        conversations: [...this.snapshot.conversations, ...more],
        conversationCursor: typeof reply?.nextCursor === 'string' ? reply.nextCursor : null,
        loadingMoreConversations: false,
      });
      this.#succeeded('list');
    } catch (failure) {
      if (gen === this.#gen.list && lifecycle === this.#gen.lifecycle) this.#fail(failure, 'list', { loadingMoreConversations: false });
    }
  }

  refreshStorage(): Promise<void> {
    this.#storageRefresh ??= this.#refreshStorage().finally(() => {
      this.#storageRefresh = null;
    });
    return this.#storageRefresh;
  }

  async #refreshStorage(): Promise<void> {
    const gen = ++this.#gen.storage;
    const [nodes, pub] = await Promise.all([
      this.#o.loadNodes().catch(() => this.snapshot.nodes),
      this.#o.loadPublicStorage().catch(() => this.snapshot.publicStorage),
    ]);
    if (gen === this.#gen.storage) this.#set({ nodes, publicStorage: pub });
  }

  /** True once the service took the new settings; false when refused, busy or failed. */
  async saveStorage(nodeId: string, limitBytes: number): Promise<boolean> {
    if (this.#savingStorage) return false;
    const lifecycle = this.#gen.lifecycle;
    this.#savingStorage = true;
    this.#set({ storageSaving: true });
    try {
      const reply = await this.#o.api.updateStorage(nodeId, limitBytes);
      if (lifecycle !== this.#gen.lifecycle) return false;
      this.#takeStorageReply(reply);
      this.#succeeded('storage');
      return true;
    } catch (failure) {
      if (lifecycle === this.#gen.lifecycle) this.#fail(failure, 'storage');
      return false;
    } finally {
      if (lifecycle === this.#gen.lifecycle) {
        this.#savingStorage = false;
        this.#set({ storageSaving: false });
      }
    }
  }

  #takeStorageReply(reply: StorageReply | null | undefined): void {
    this.#set(this.#storagePatch(readStorage(reply?.storage)));
    const evicted: Evicted[] = readEvicted(reply?.evicted);
    if (evicted.length > 0) void this.#o.transport.discard(evicted).catch(() => {});
  }

  // ── search ───────────────────────────────────────────────────────────────

  setSearch(text: string): void {
    const query = text.slice(0, SEARCH_LIMIT);
    const gen = ++this.#gen.search;
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
    if (query.trim() === '') {
      this.#set({ searchQuery: query, searchPhase: 'idle', searchResults: [] });
      // A search the user has given up on no longer needs its failure shown.
      this.#succeeded('search');
      return;
    }
    this.#set({ searchQuery: query, searchPhase: 'loading' });
    this.#searchTimer = setTimeout(() => {
      this.#searchTimer = null;
      void this.#search(query, gen);
    }, SEARCH_DELAY_MS);
  }

  async #search(query: string, gen: number): Promise<void> {
    try {
      const users = await this.#o.api.searchUsers(query.trim());
      if (gen !== this.#gen.search || this.snapshot.searchQuery !== query) return;
      const results = (Array.isArray(users) ? users : []).filter((u) => typeof u?.id === 'string' && typeof u?.username === 'string');
      this.#set({ searchPhase: 'ready', searchResults: results });
      this.#succeeded('search');
    } catch (failure) {
      if (gen === this.#gen.search) this.#fail(failure, 'search', { searchPhase: 'ready', searchResults: [] });
    }
  }

  // ── conversation ─────────────────────────────────────────────────────────

  async openConversation(user: PeltaUser): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    this.#deletingConversations.delete(user.id);
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
    this.#gen.search += 1;
    const gen = ++this.#gen.conversation;
    this.#people.set(user.id, user);
    this.#localCursor = null;
    this.#cloudCursors = { peer: null, self: null };
    this.#set({ activeUser: user, messages: [], hasOlder: false, loadingHistory: true, loadingOlder: false, searchQuery: '', searchPhase: 'idle', searchResults: [] });
    const current = () => gen === this.#gen.conversation && owner === this.#owner;

    let read: PeltaMessage[] = [];
    let cursor: string | null = null;
    try {
      const remembered = this.#scroll.get(user.id)?.messageId ?? null;
      do {
        const page = await this.#o.local.page(owner, user.id, cursor, PAGE_SIZE);
        if (!current()) return;
        read = [...read, ...page.messages];
        cursor = page.nextCursor;
      } while (cursor && remembered && !read.some((m) => m.id === remembered) && read.length < VIEW_LIMIT);
      this.#succeeded('history');
    } catch (failure) {
      if (current()) this.#fail(failure, 'history');
    }
    if (!current()) return;
    this.#localCursor = cursor;
    this.#set({ messages: read.filter((m) => !this.#deleted.has(m.id)).sort(byTime), hasOlder: cursor !== null });
    this.#scheduleArchive(user.id);
    void this.#markVisibleRead();

    const [peerSide, selfSide] = await Promise.all(
      (['peer', 'self'] as const).map((side) => this.#o.api.history(user.username, side, null, PAGE_SIZE).catch(() => null)),
    );
    if (!current()) return;
    this.#cloudCursors = {
      peer: typeof peerSide?.nextCursor === 'string' ? peerSide.nextCursor : null,
      self: typeof selfSide?.nextCursor === 'string' ? selfSide.nextCursor : null,
    };
    const deliveries = [...readDeliveries(peerSide?.messages), ...readDeliveries(selfSide?.messages)];
    const prepared = await this.#prepareAll(owner, deliveries);
    if (!current()) return;
    this.#mergeIntoView(prepared.map((p) => p.result));
    this.#set({ loadingHistory: false, hasOlder: this.snapshot.hasOlder || this.#cloudCursors.peer !== null || this.#cloudCursors.self !== null });
    for (const { delivery, result } of prepared) if (result.pending) this.#queueDownload(owner, delivery, result.pending, false);
    void this.#markVisibleRead();
  }

  async loadOlder(): Promise<void> {
    const owner = this.#owner;
    const user = this.snapshot.activeUser;
    const { peer, self } = this.#cloudCursors;
    if (!owner || !user || this.snapshot.loadingOlder || this.snapshot.loadingHistory) return;
    if (!this.#localCursor && !peer && !self) return;
    const gen = this.#gen.conversation;
    const current = () => gen === this.#gen.conversation && owner === this.#owner;
    this.#set({ loadingOlder: true });
    try {
      let from = this.#localCursor;
      if (!from) {
        const sides = (['peer', 'self'] as const).filter((side) => this.#cloudCursors[side]);
        const replies = await Promise.all(sides.map((side) => this.#o.api.history(user.username, side, this.#cloudCursors[side], PAGE_SIZE).catch(() => null)));
        if (!current()) return;
        sides.forEach((side, i) => {
          const next = replies[i]?.nextCursor;
          this.#cloudCursors[side] = typeof next === 'string' ? next : null;
        });
        const deliveries = replies.flatMap((r) => readDeliveries(r?.messages));
        const prepared = await this.#prepareAll(owner, deliveries);
        if (!current()) return;
        for (const { delivery, result } of prepared) if (result.pending) this.#queueDownload(owner, delivery, result.pending, false);
        const oldest = this.snapshot.messages[0];
        from = oldest ? `${oldest.createdAt}:${oldest.id}` : null;
      }
      const page = await this.#o.local.page(owner, user.id, from, PAGE_SIZE);
      if (!current()) return;
      this.#localCursor = page.nextCursor;
      const shown = new Set(this.snapshot.messages.map((m) => m.id));
      const older = page.messages.filter((m) => !shown.has(m.id) && !this.#deleted.has(m.id));
      const messages = [...older, ...this.snapshot.messages].sort(byTime).slice(0, VIEW_LIMIT);
      this.#set({ messages, hasOlder: this.#localCursor !== null || this.#cloudCursors.peer !== null || this.#cloudCursors.self !== null });
      this.#succeeded('history');
    } catch (failure) {
      if (current()) this.#fail(failure, 'history');
    } finally {
      if (current()) this.#set({ loadingOlder: false });
    }
  }

  /** Puts arrivals into the open view by the merge rule, newest 120 kept. */
  #mergeIntoView(results: readonly PreparedDelivery[]): void {
    const user = this.snapshot.activeUser;
    if (!user) return;
    const byId = new Map(this.snapshot.messages.map((m) => [m.id, m]));
    let changed = false;
    for (const r of results) {
      if (r.message.conversationId !== user.id || this.#deleted.has(r.message.id)) continue;
      const old = byId.get(r.message.id);
      byId.set(r.message.id, old ? mergeMessage(old, r.message, r.replacesPayload) : r.message);
      changed = true;
    }
    if (changed) this.#set({ messages: [...byId.values()].sort(byTime).slice(-VIEW_LIMIT) });
  }

  #replaceInView(message: PeltaMessage): void {
    if (this.snapshot.activeUser?.id !== message.conversationId || this.#deleted.has(message.id)) return;
    const messages = this.snapshot.messages.filter((m) => m.id !== message.id);
    this.#set({ messages: [...messages, message].sort(byTime).slice(-VIEW_LIMIT) });
  }

  #raiseInView(ids: ReadonlySet<string>, status: MessageStatus): void {
    if (!this.snapshot.messages.some((m) => ids.has(m.id) && statusRank(status) > statusRank(m.status))) return;
    this.#set({ messages: this.snapshot.messages.map((m) => (ids.has(m.id) ? { ...m, status: mergeStatus(m.status, status) } : m)) });
  }

  // ── receiving ────────────────────────────────────────────────────────────

  async #prepareAll(owner: string, deliveries: readonly Delivery[]): Promise<{ delivery: Delivery; result: PreparedDelivery }[]> {
    const results = await Promise.all(deliveries.map((d) => this.#prepare(owner, d).catch(() => null)));
    return deliveries.flatMap((delivery, i) => (results[i] ? [{ delivery, result: results[i]! }] : []));
  }

  #peerOf(owner: string, delivery: Delivery): string {
    return delivery.sender.id === owner ? delivery.recipient.id : delivery.sender.id;
  }

  async #prepare(owner: string, delivery: Delivery): Promise<PreparedDelivery | null> {
    const gone = () => this.#deleted.has(delivery.id) || this.#deletingConversations.has(this.#peerOf(owner, delivery)) || owner !== this.#owner;
    if (gone()) return null;
    let local = await this.#o.local.get(owner, delivery.id);
    let prepared;
    try {
      prepared = await this.#o.transport.prepare(owner, delivery, local);
    } catch {
      if (!local || gone()) return null;
      await this.#o.local.updateStatus(owner, delivery.id, delivery.status);
      return { message: { ...local, status: mergeStatus(local.status, delivery.status) }, pending: null, verified: false, replacesPayload: false };
    }
    if (gone()) return null;
    let replaces = prepared.replaceLocal;
    if (!local && replaces) {
      // Another preparation of the same delivery may have stored it meanwhile.
      local = await this.#o.local.get(owner, delivery.id);
    }
    let message = prepared.message;
    let pending = prepared.pending;
    if (local && isComplete(local) && !isComplete(message)) {
      message = { ...local, status: mergeStatus(local.status, message.status) };
      replaces = false;
      pending = null;
    }
    if (gone()) return null;
    if (local && !replaces) await this.#o.local.updateStatus(owner, delivery.id, message.status);
    else await this.#o.local.put(owner, message);
    if (gone()) {
      // Deleted while it was being stored: it must not stay behind.
      await this.#o.local.delete(owner, delivery.id).catch(() => null);
      return null;
    }
    this.#scheduleArchive(message.conversationId);
    return { message, pending, verified: true, replacesPayload: replaces };
  }

  /** One run at a time; a request during a run asks for exactly one more. */
  syncInbox(): Promise<void> {
    if (this.#syncRunning) {
      this.#syncAgain = true;
      return this.#syncRunning;
    }
    const lifecycle = this.#gen.lifecycle;
    const run = (async () => {
      do {
        this.#syncAgain = false;
        await this.#syncOnce();
      } while (this.#syncAgain && lifecycle === this.#gen.lifecycle);
    })().finally(() => {
      if (this.#syncRunning === run) this.#syncRunning = null;
    });
    this.#syncRunning = run;
    return run;
  }

  async #syncOnce(): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const lifecycle = this.#gen.lifecycle;
    const current = () => lifecycle === this.#gen.lifecycle && owner === this.#owner;
    this.#set({ syncing: true });
    let seen = 0;
    let cursor: string | null = null;
    let first = true;
    try {
      do {
        const page = await this.#o.api.inbox(cursor, INBOX_PAGE);
        if (!current()) return;
        if (first) {
          const conversationDeletions = readConversationDeletions(page?.conversationDeletions);
          const deletions = readDeletions(page?.deletions);
          seen += conversationDeletions.length + deletions.length;
          if (conversationDeletions.length > 0) await this.#applyConversationDeletions(conversationDeletions);
          if (deletions.length > 0) await this.#applyDeletions(deletions);
          if (conversationDeletions.length === READ_BATCH || deletions.length === READ_BATCH) this.#syncAgain = true;
          first = false;
        }
        const deliveries = readDeliveries(page?.deliveries);
        seen += deliveries.length;
        const prepared = await this.#prepareAll(owner, deliveries);
        if (!current()) return;
        this.#showArrivals(owner, prepared);
        for (const { delivery, result } of prepared) {
          if (result.pending) this.#queueDownload(owner, delivery, result.pending, true);
          else if (result.verified) void this.#o.transport.complete(delivery).catch(() => {});
        }
        cursor = typeof page?.nextCursor === 'string' ? page.nextCursor : null;
      } while (cursor && current());
      if (current()) this.#succeeded('sync');
    } catch (failure) {
      if (current()) this.#fail(failure, 'sync');
    } finally {
      if (current()) {
        this.#live.afterSync(seen > 0, !this.#syncAgain);
        this.#set({ syncing: false });
        void this.#markVisibleRead();
      }
    }
  }

  #showArrivals(owner: string, prepared: readonly { delivery: Delivery; result: PreparedDelivery }[]): void {
    let conversations = this.snapshot.conversations;
    for (const { delivery, result } of prepared) {
      const mine = delivery.sender.id === owner;
      const peerRef: UserRef = mine ? delivery.recipient : delivery.sender;
      const known = this.#people.get(peerRef.id) ?? conversations.find((c) => c.user.id === peerRef.id)?.user;
      const peer: PeltaUser = { id: peerRef.id, username: peerRef.username, online: known?.online ?? this.#presence.get(peerRef.id) ?? false };
      this.#people.set(peer.id, peer);
      conversations = this.#withLastMessage(conversations, peer, result.message, mine);
    }
    if (conversations !== this.snapshot.conversations) this.#set({ conversations });
    this.#mergeIntoView(prepared.map((p) => p.result));
  }

  #withLastMessage(list: ConversationSummary[], peer: PeltaUser, message: PeltaMessage, mine: boolean): ConversationSummary[] {
    const existing = list.find((c) => c.user.id === peer.id);
    const last = { id: message.id, mine, preview: messagePreview(message.body, message.attachments), sentAt: message.createdAt };
    if (existing?.lastMessage && existing.lastMessage.id !== message.id && existing.lastMessage.sentAt > message.createdAt) return list;
    const rest = list.filter((c) => c.user.id !== peer.id);
    return sortConversations([...rest, { user: existing ? { ...existing.user, username: peer.username } : peer, lastMessage: last }]);
  }

  #queueDownload(owner: string, delivery: Delivery, pending: PeltaMessage, acknowledge: boolean): void {
    const queued = this.#downloads.get(delivery.id);
    if (queued) {
      queued.acknowledge ||= acknowledge;
      return;
    }
    this.#downloads.set(delivery.id, { owner, delivery, pending, acknowledge });
    this.#downloadOrder.push(delivery.id);
    this.#pumpDownloads();
  }

  #pumpDownloads(): void {
    while (this.#downloading.size < DOWNLOADS_AT_ONCE && this.#downloadOrder.length > 0) {
      const id = this.#downloadOrder.shift()!;
      this.#downloading.add(id);
      const lifecycle = this.#gen.lifecycle;
      void this.#download(id).finally(() => {
        if (lifecycle !== this.#gen.lifecycle) return;
        this.#downloading.delete(id);
        this.#downloads.delete(id);
        this.#pumpDownloads();
      });
    }
  }

  async #download(id: string): Promise<void> {
    const job = this.#downloads.get(id);
    if (!job) return;
    const lifecycle = this.#gen.lifecycle;
    const gone = () => this.#deleted.has(id) || this.#deletingConversations.has(job.pending.conversationId) || lifecycle !== this.#gen.lifecycle;
    try {
      const full = await this.#o.transport.hydrate(job.delivery, job.pending);
      if (gone()) return;
      const stored = await this.#o.local.get(job.owner, id);
      const message = { ...full, status: stored ? mergeStatus(stored.status, full.status) : full.status };
      await this.#o.local.put(job.owner, message);
      if (gone()) {
        await this.#o.local.delete(job.owner, id).catch(() => null);
        return;
      }
      this.#scheduleArchive(message.conversationId);
      this.#replaceInView(message);
      // Only now is the message safe here: the service may forget the delivery.
      if (job.acknowledge) await this.#o.transport.complete(job.delivery).catch(() => {});
      void this.#markVisibleRead();
    } catch {
      // The delivery stays in the inbox; a later synchronisation tries again.
    }
  }

  async #markVisibleRead(): Promise<void> {
    const owner = this.#owner;
    const peer = this.snapshot.activeUser;
    if (!owner || !peer) return;
    const ids = this.snapshot.messages
      .filter((m) => m.senderId === peer.id && m.status !== 'read' && isComplete(m) && !this.#marking.has(m.id))
      .map((m) => m.id);
    for (const id of ids) this.#marking.add(id);
    try {
      for (let i = 0; i < ids.length; i += READ_BATCH) {
        const batch = ids.slice(i, i + READ_BATCH);
        try {
          await this.#o.api.markRead(batch);
        } catch {
          return;
        }
        if (owner !== this.#owner) return;
        await Promise.all(batch.map((id) => this.#o.local.updateStatus(owner, id, 'read').catch(() => {})));
        this.#raiseInView(new Set(batch), 'read');
      }
    } finally {
      for (const id of ids) this.#marking.delete(id);
    }
  }

  async #ownReceipts(): Promise<void> {
    const owner = this.#owner;
    const peer = this.snapshot.activeUser;
    if (!owner || !peer || this.#receiptsRunning) return;
    const last = this.#receiptsAt.get(peer.id);
    const now = this.#o.now();
    if (last !== undefined && now - last < RECEIPTS_INTERVAL_MS) return;
    this.#receiptsRunning = true;
    this.#receiptsAt.set(peer.id, now);
    try {
      const reply = await this.#o.api.history(peer.username, 'self', null, PAGE_SIZE);
      if (owner !== this.#owner) return;
      for (const d of readDeliveries(reply?.messages)) {
        await this.#o.local.updateStatus(owner, d.id, d.status).catch(() => {});
        this.#raiseInView(new Set([d.id]), d.status);
      }
    } catch {
      // Receipts come again with the next opening of the socket.
    } finally {
      this.#receiptsRunning = false;
    }
  }

  #onFrame(frame: LiveFrame | null): void {
    if (!frame) return;
    switch (frame.type) {
      case 'inbox':
        void this.syncInbox();
        return;
      case 'presence':
        this.#setOnline(frame.userId, frame.online);
        return;
      case 'session-revoked':
        this.#o.onSessionRevoked();
        return;
      case 'deletions':
        this.#live.resetBackoff();
        void this.#applyDeletions(frame.deletions);
        return;
      case 'conversation-deletions':
        this.#live.resetBackoff();
        void this.#applyConversationDeletions(frame.deletions);
        return;
      case 'receipts':
        void this.#applyReceipts(frame.messageIds, frame.status);
    }
  }

  #setOnline(userId: string, online: boolean): void {
    const known = this.#people.get(userId);
    if (known) this.#people.set(userId, { ...known, online });
    else this.#presence.set(userId, online);
    const s = this.snapshot;
    const flip = (u: PeltaUser) => (u.id === userId && u.online !== online ? { ...u, online } : u);
    this.#set({
      activeUser: s.activeUser ? flip(s.activeUser) : null,
      conversations: s.conversations.map((c) => (c.user.id === userId ? { ...c, user: flip(c.user) } : c)),
      searchResults: s.searchResults.map(flip),
    });
  }

  async #applyReceipts(ids: string[], status: MessageStatus): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    await Promise.all(ids.map((id) => this.#o.local.updateStatus(owner, id, status).catch(() => {})));
    if (owner === this.#owner) this.#raiseInView(new Set(ids), status);
  }

  // ── deletions ────────────────────────────────────────────────────────────

  /** Removes one message here; refuses when it has another sender than named. */
  async #removeLocally(id: string, senderId: string): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const stored = await this.#o.local.get(owner, id);
    const shown = this.snapshot.messages.find((m) => m.id === id);
    const known = stored ?? shown;
    if (known && known.senderId !== senderId) return;
    this.#deleted.add(id);
    const removed = await this.#o.local.delete(owner, id);
    const message = removed ?? known;
    if (!message) return;
    this.urls.release(message.attachments);
    this.#scheduleArchive(message.conversationId);
    const s = this.snapshot;
    this.#set({
      messages: s.messages.filter((m) => m.id !== id),
      conversations: s.conversations.map((c) =>
        c.lastMessage?.id === id ? { ...c, lastMessage: { ...c.lastMessage, preview: MESSAGE_DELETED } } : c,
      ),
    });
  }

  async #applyDeletions(deletions: { messageId: string; senderId: string }[]): Promise<void> {
    const done: string[] = [];
    for (const d of deletions) {
      try {
        await this.#removeLocally(d.messageId, d.senderId);
        done.push(d.messageId);
      } catch {
        // not acknowledged: the service reports it again
      }
    }
    if (done.length > 0) await this.#o.api.acknowledgeDeletions(done).catch(() => {});
    if (deletions.some((d) => d.senderId === this.#owner)) void this.refreshStorage();
  }

  async #applyConversationDeletions(deletions: { peerId: string; peerUsername: string }[]): Promise<void> {
    const done: string[] = [];
    for (const d of deletions) {
      try {
        await this.#removeConversationLocally({ id: d.peerId, username: d.peerUsername });
        done.push(d.peerUsername.toLowerCase());
      } catch {
        // not acknowledged: the service reports it again
      }
    }
    if (done.length > 0) await this.#o.api.acknowledgeConversationDeletions(done).catch(() => {});
    void this.refreshStorage();
  }

  async #removeConversationLocally(peer: UserRef): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    this.#dropQueued(peer.id);
    const removed = await this.#o.local.deleteConversation(owner, peer.id);
    for (const m of removed) {
      this.#deleted.add(m.id);
      this.urls.release(m.attachments);
    }
    this.#scroll.delete(peer.id);
    void this.#o.fileArchive.sync(owner, peer, []).catch(() => {});
    const s = this.snapshot;
    const open = s.activeUser?.id === peer.id;
    if (open) {
      this.#gen.conversation += 1;
      for (const f of s.draftFiles) this.#revokeUrl(f.url);
    }
    this.#set({
      conversations: s.conversations.filter((c) => c.user.id !== peer.id),
      ...(open ? { activeUser: null, messages: [], hasOlder: false, loadingHistory: false, loadingOlder: false, draft: '', draftFiles: [], attachmentError: null } : {}),
    });
  }

  #dropQueued(peerId: string): void {
    const dropped = this.#outgoing.filter((o) => o.recipient.id === peerId);
    this.#outgoing = this.#outgoing.filter((o) => o.recipient.id !== peerId);
    for (const item of dropped) for (const f of item.files) this.#revokeUrl(f.url);
  }

  async deleteMessage(id: string): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const message = this.snapshot.messages.find((m) => m.id === id) ?? (await this.#o.local.get(owner, id));
    if (!message || message.senderId !== owner || message.status === 'sending') return;
    try {
      if (message.status !== 'failed') {
        const peer = this.#people.get(message.conversationId) ?? this.snapshot.activeUser;
        if (!peer) return;
        const reply = await this.#o.api.deleteMessage(id, peer.username.toLowerCase());
        if (owner !== this.#owner) return;
        this.#takeStorageReply(reply);
      }
      await this.#removeLocally(id, owner);
      this.#succeeded('delete');
      void this.refreshStorage();
    } catch (failure) {
      if (owner === this.#owner) this.#fail(failure, 'delete');
    }
  }

  async deleteConversation(user: UserRef): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    this.#deletingConversations.add(user.id);
    this.#dropQueued(user.id);
    try {
      while (this.#transfer && this.#transfer.peerId === user.id) await this.#transfer.done;
      const reply = await this.#o.api.deleteConversation(user.username.toLowerCase());
      if (owner !== this.#owner) return;
      this.#takeStorageReply(reply);
      await this.#removeConversationLocally(user);
      this.#succeeded('delete');
      void this.refreshStorage();
    } catch (failure) {
      if (owner !== this.#owner) return;
      this.#deletingConversations.delete(user.id);
      this.#fail(failure, 'delete');
    }
  }

  // ── draft and sending ────────────────────────────────────────────────────

  setDraft(text: string): void {
    this.#set({ draft: text.slice(0, DRAFT_LIMIT) });
  }

  addFiles(files: readonly (Blob & { name?: string })[]): void {
    const room = FILES_LIMIT - this.snapshot.draftFiles.length;
    const taken = files.slice(0, Math.max(0, room)).map((file) => ({
      id: this.#o.randomId(),
      blob: file as Blob,
      mimeType: file.type || 'application/octet-stream',
      name: (file.name ?? 'file').slice(0, FILE_NAME_LIMIT),
      size: file.size,
      url: this.#createUrl(file),
    }));
    this.#set({
      draftFiles: [...this.snapshot.draftFiles, ...taken],
      attachmentError: files.length > room ? TOO_MANY_FILES : this.snapshot.attachmentError,
    });
  }

  removeFile(id: string): void {
    const file = this.snapshot.draftFiles.find((f) => f.id === id);
    if (file) this.#revokeUrl(file.url);
    this.#set({ draftFiles: this.snapshot.draftFiles.filter((f) => f.id !== id), attachmentError: null });
  }

  /** True when the draft became a message on its way (the transfer reports on its own). */
  send(): boolean {
    const owner = this.#owner;
    const peer = this.snapshot.activeUser;
    const text = this.snapshot.draft.trim();
    const files = this.snapshot.draftFiles;
    if (!owner || !peer || (text === '' && files.length === 0)) return false;
    if (messageSize(text, files) > this.snapshot.stackLimitBytes) {
      this.#fail(TOO_LARGE, 'send');
      return false;
    }
    this.#succeeded('send');
    const message: PeltaMessage = {
      id: this.#o.randomId(),
      conversationId: peer.id,
      senderId: owner,
      recipientId: peer.id,
      createdAt: this.#o.now(),
      body: text,
      attachments: files.map((f) => ({ id: f.id, name: f.name, mimeType: f.mimeType, size: f.size, blob: f.blob })),
      status: 'sending',
    };
    this.#outgoing.push({ owner, message, recipient: peer, destination: this.snapshot.selectedNodeId, files });
    this.#set({
      draft: '',
      draftFiles: [],
      attachmentError: null,
      sending: true,
      conversations: this.#withLastMessage(this.snapshot.conversations, peer, message, true),
    });
    this.#replaceInView(message);
    if (!this.#transfer) void this.#runQueue();
    return true;
  }

  async #runQueue(): Promise<void> {
    while (this.#outgoing.length > 0) {
      const item = this.#outgoing.shift()!;
      let finish!: () => void;
      this.#transfer = { peerId: item.recipient.id, done: new Promise<void>((r) => (finish = r)) };
      try {
        await this.#transferOne(item);
      } finally {
        for (const f of item.files) this.#revokeUrl(f.url);
        this.#transfer = null;
        finish();
      }
    }
    if (this.#outgoing.length === 0) this.#set({ sending: false, uploadProgress: null });
  }

  async #transferOne(item: Outgoing): Promise<void> {
    const lifecycle = this.#gen.lifecycle;
    const live = () => lifecycle === this.#gen.lifecycle;
    const deleting = () => this.#deletingConversations.has(item.recipient.id) && live();
    let outcome: PeltaMessage;
    try {
      const sent = await this.#o.transport.send({
        messageId: item.message.id,
        ownerId: item.owner,
        recipient: item.recipient,
        destination: item.destination,
        text: item.message.body,
        files: item.files,
        onProgress: (progress) => {
          if (live()) this.#set({ uploadProgress: progress });
        },
      });
      outcome = { ...sent.message, createdAt: item.message.createdAt, status: 'queued' };
      if (deleting()) return;
      await this.#o.local.put(item.owner, outcome);
      if (!live()) return;
      if (sent.storage) this.#set(this.#storagePatch(readStorage(sent.storage)));
      this.#succeeded('send');
      void this.refreshStorage();
      this.#o.onStorageChanged(sent.nodeId, sent.space);
    } catch (failure) {
      outcome = { ...item.message, status: 'failed' };
      if (deleting()) return;
      await this.#o.local.put(item.owner, outcome).catch(() => {});
      if (!live()) return;
      this.#fail(failure, 'send');
    }
    if (this.#deleted.has(outcome.id)) return;
    this.#replaceInView(outcome);
    this.#scheduleArchive(outcome.conversationId);
  }

  // ── archive and local files ──────────────────────────────────────────────

  #scheduleArchive(conversationId: string): void {
    const owner = this.#owner;
    if (!owner || !this.#o.fileArchive.available) return;
    const pending = this.#archiveTimers.get(conversationId);
    if (pending) clearTimeout(pending);
    this.#archiveTimers.set(
      conversationId,
      setTimeout(() => {
        this.#archiveTimers.delete(conversationId);
        void this.#syncArchive(owner, conversationId);
      }, ARCHIVE_DELAY_MS),
    );
  }

  async #syncArchive(owner: string, conversationId: string): Promise<void> {
    const peer = this.#people.get(conversationId);
    if (!peer || owner !== this.#owner) return;
    try {
      const attachments = await this.#o.local.attachments(owner, conversationId);
      await this.#o.fileArchive.sync(owner, peer, attachments);
    } catch {
      // The next change of the conversation brings the folder in line again.
    }
  }

  async openLocalFiles(): Promise<void> {
    const owner = this.#owner;
    const peer = this.snapshot.activeUser;
    if (!owner || !peer || !this.#o.fileArchive.available || this.#openingFiles) return;
    this.#openingFiles = true;
    this.#set({ openingLocalFiles: true });
    try {
      const attachments = await this.#o.local.attachments(owner, peer.id);
      await this.#o.fileArchive.open(owner, peer, attachments);
      if (owner === this.#owner) this.#succeeded('files');
    } catch (failure) {
      if (owner === this.#owner) this.#fail(failure, 'files');
    } finally {
      this.#openingFiles = false;
      if (owner === this.#owner) this.#set({ openingLocalFiles: false });
    }
  }

  // ── view memory ──────────────────────────────────────────────────────────

  rememberScroll(conversationId: string, position: ScrollPosition): void {
    if (!Number.isFinite(position.offset) || !Number.isFinite(position.scrollTop)) return;
    this.#scroll.set(conversationId, {
      atBottom: position.atBottom,
      messageId: position.messageId,
      offset: Math.round(position.offset * 100) / 100,
      scrollTop: Math.max(0, position.scrollTop),
    });
  }

  rememberedScroll(conversationId: string): ScrollPosition | null {
    return this.#scroll.get(conversationId) ?? null;
  }

  rememberMessageHeight(layoutKey: string, messageId: string, height: number): void {
    if (!(height > 0) || !Number.isFinite(height)) return;
    const key = `${layoutKey}\u0000${messageId}`;
    this.#heights.set(key, Math.max(this.#heights.get(key) ?? 0, height));
  }

  rememberedMessageHeight(layoutKey: string, messageId: string): number | null {
    return this.#heights.get(`${layoutKey}\u0000${messageId}`) ?? null;
  }

  clearError(): void {
    this.#errorKind = null;
    if (this.snapshot.error !== null) this.#set({ error: null });
  }
}
