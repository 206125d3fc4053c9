// The model of Pelta messaging for the signed-in user: conversation list, open
// conversation, draft, sending, receiving, receipts, deletions, transit storage and the
// live connection. Views render its snapshot and call its operations. The jobs it hands
// out sit beside it: the staleness checks, delivery preparation, the download and send
// queues, receipts, the file-folder schedule, the message-list rules and view memory.
import { SectionState } from '../lib/state/index.ts';
import { ArchiveSchedule } from './archiveSchedule.ts';
import { AttachmentUrlCache } from './attachmentUrls.ts';
import type { ChatFileArchive } from './chatArchive.ts';
import { prepareDelivery, type PreparationStores } from './deliveryPreparation.ts';
import { DownloadQueue, type Download } from './downloadQueue.ts';
import type { PeltaGateway, StorageReply } from './gateway.ts';
import {
  BOOTSTRAP_PAGE,
  DRAFT_LIMIT,
  FILE_NAME_LIMIT,
  FILES_LIMIT,
  INBOX_PAGE,
  MESSAGE_DELETED,
  PAGE_SIZE,
  READ_BATCH,
  SEARCH_DELAY_MS,
  SEARCH_LIMIT,
  TOO_LARGE,
  TOO_MANY_FILES,
  VIEW_LIMIT,
} from './limits.ts';
import { LiveConnection, type OpenLiveSocket } from './liveConnection.ts';
import { parseLiveFrame, type LiveFrame } from './liveFrames.ts';
import type { PeltaLocalStore } from './localStore.ts';
import {
  byTime,
  mergeArrivals,
  raiseStatus,
  replaceMessage,
  sortConversations,
  withLastMessage,
  type PreparedDelivery,
} from './messageView.ts';
import type { PublicStorageStatus } from './nodeAccess.ts';
import { messageSize } from './preview.ts';
import { Receipts } from './receipts.ts';
import {
  readConversationDeletions,
  readConversations,
  readDeletions,
  readDeliveries,
  readEvicted,
  readStorage,
} from './records.ts';
import { SendQueue, type Outgoing } from './sendQueue.ts';
import { errorText, INITIAL_SNAPSHOT, type PeltaSnapshot } from './snapshot.ts';
import { Staleness, type StillValid } from './staleness.ts';
import { mergeStatus } from './status.ts';
import type { PeltaTransport } from './transport.ts';
import type { Delivery, Evicted, MessageStatus, PeltaMessage, PeltaUser, Space, StorageFigures, UserRef } from './types.ts';
import { ViewMemory, type ScrollPosition } from './viewMemory.ts';

export * from './limits.ts';
export { mergeMessage } from './messageView.ts';
export type { ScrollPosition } from './viewMemory.ts';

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

/** What failed last: a later success of the same kind makes its sentence stale. */
type ErrorKind = 'list' | 'sync' | 'search' | 'history' | 'send' | 'delete' | 'storage' | 'files';

export class PeltaEngine extends SectionState<PeltaSnapshot> {
  readonly #o: Required<Omit<PeltaEngineOptions, 'urls' | 'createObjectUrl' | 'revokeObjectUrl'>>;
  readonly urls: AttachmentUrlCache;
  readonly #createUrl: (blob: Blob) => string;
  readonly #revokeUrl: (url: string) => void;
  readonly #live: LiveConnection;
  readonly #stale: Staleness;
  readonly #downloads: DownloadQueue;
  readonly #archive: ArchiveSchedule;
  readonly #view = new ViewMemory();
  readonly #receipts: Receipts;
  readonly #sending: SendQueue;

  #owner: string | null = null;
  #entered = false;
  #refreshing: Promise<void> | null = null;
  #storageRefresh: Promise<void> | null = null;
  #savingStorage = false;
  #localCursor: string | null = null;
  #cloudCursors: { peer: string | null; self: string | null } = { peer: null, self: null };
  #searchTimer: ReturnType<typeof setTimeout> | null = null;
  #syncRunning: Promise<void> | null = null;
  #syncAgain = false;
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
        void this.#receipts.fetchOwn();
      },
      onMessage: (data) => this.#onFrame(parseLiveFrame(data)),
      onPoll: () => void this.syncInbox(),
    });
    this.#stale = new Staleness(() => this.#owner);
    this.#downloads = new DownloadQueue(
      (job) => this.#download(job),
      () => this.#stale.sameLifecycle(),
    );
    this.#archive = new ArchiveSchedule({
      archive: this.#o.fileArchive,
      local: this.#o.local,
      owner: () => this.#owner,
      sameOwner: (owner) => this.#stale.sameOwner(owner),
      peer: (conversationId) => this.#people.get(conversationId),
    });
    this.#receipts = new Receipts({
      api: this.#o.api,
      local: this.#o.local,
      now: () => this.#o.now(),
      owner: () => this.#owner,
      sameOwner: (owner) => this.#stale.sameOwner(owner),
      openPeer: () => this.snapshot.activeUser,
      shown: () => this.snapshot.messages,
      raise: (ids, status) => this.#raiseInView(ids, status),
    });
    this.#sending = new SendQueue({
      transfer: (item) => this.#transferOne(item),
      finished: (item) => {
        for (const f of item.files) this.#revokeUrl(f.url);
      },
      idle: () => this.#set({ sending: false, uploadProgress: null }),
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
    this.#stale.overtake('list', 'conversation', 'search');
    this.#refreshing = null;
    this.#set({ loadingHistory: false, loadingMoreConversations: false, loadingOlder: false, searchPhase: 'idle' });
  }

  #stopTimers(): void {
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
    this.#archive.stop();
  }

  reset(): void {
    const owner = this.#owner;
    // A message still waiting to go was sent by the user's press: keep it, as not sent.
    if (owner) {
      for (const item of this.#sending.waiting) void this.#o.local.put(item.owner, { ...item.message, status: 'failed' }).catch(() => {});
    }
    for (const file of this.snapshot.draftFiles) this.#revokeUrl(file.url);
    for (const item of this.#sending.waiting) for (const file of item.files) this.#revokeUrl(file.url);
    this.#live.reset();
    this.#stopTimers();
    this.#stale.reset();
    this.#refreshing = null;
    this.#storageRefresh = null;
    this.#savingStorage = false;
    this.#localCursor = null;
    this.#cloudCursors = { peer: null, self: null };
    this.#sending.clear();
    this.#downloads.clear();
    this.#view.clear();
    this.#syncAgain = false;
    this.#syncRunning = null;
    this.#receipts.clear();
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
    this.#stale.overtake('list');
    const newestLoad = this.#stale.newestListLoad();
    this.#set({ phase: 'loading' });
    try {
      const [boot, nodes, pub] = await Promise.all([
        this.#o.api.bootstrap(null, BOOTSTRAP_PAGE),
        this.#o.loadNodes().catch(() => this.snapshot.nodes),
        this.#o.loadPublicStorage().catch(() => this.snapshot.publicStorage),
      ]);
      if (!newestLoad()) return;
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
      if (!newestLoad()) return;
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
    const newestLoad = this.#stale.newestListLoad();
    this.#set({ loadingMoreConversations: true });
    try {
      const reply = await this.#o.api.bootstrap(cursor, BOOTSTRAP_PAGE);
      if (!newestLoad()) return;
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
      if (newestLoad()) this.#fail(failure, 'list', { loadingMoreConversations: false });
    }
  }

  refreshStorage(): Promise<void> {
    this.#storageRefresh ??= this.#refreshStorage().finally(() => {
      this.#storageRefresh = null;
    });
    return this.#storageRefresh;
  }

  async #refreshStorage(): Promise<void> {
    this.#stale.overtake('storage');
    const newestLoad = this.#stale.newestStorageLoad();
    const [nodes, pub] = await Promise.all([
      this.#o.loadNodes().catch(() => this.snapshot.nodes),
      this.#o.loadPublicStorage().catch(() => this.snapshot.publicStorage),
    ]);
    if (newestLoad()) this.#set({ nodes, publicStorage: pub });
  }

  /** True once the service took the new settings; false when refused, busy or failed. */
  async saveStorage(nodeId: string, limitBytes: number): Promise<boolean> {
    if (this.#savingStorage) return false;
    const sameLifecycle = this.#stale.sameLifecycle();
    this.#savingStorage = true;
    this.#set({ storageSaving: true });
    try {
      const reply = await this.#o.api.updateStorage(nodeId, limitBytes);
      if (!sameLifecycle()) return false;
      this.#takeStorageReply(reply);
      this.#succeeded('storage');
      return true;
    } catch (failure) {
      if (sameLifecycle()) this.#fail(failure, 'storage');
      return false;
    } finally {
      if (sameLifecycle()) {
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
    this.#stale.overtake('search');
    const newestSearch = this.#stale.newestSearch();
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
      void this.#search(query, newestSearch);
    }, SEARCH_DELAY_MS);
  }

  async #search(query: string, newestSearch: StillValid): Promise<void> {
    try {
      const users = await this.#o.api.searchUsers(query.trim());
      if (!newestSearch() || this.snapshot.searchQuery !== query) return;
      const results = (Array.isArray(users) ? users : []).filter((u) => typeof u?.id === 'string' && typeof u?.username === 'string');
      this.#set({ searchPhase: 'ready', searchResults: results });
      this.#succeeded('search');
    } catch (failure) {
      if (newestSearch()) this.#fail(failure, 'search', { searchPhase: 'ready', searchResults: [] });
    }
  }

  // ── conversation ─────────────────────────────────────────────────────────

  async openConversation(user: PeltaUser): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    this.#stale.deletingConversations.delete(user.id);
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
    this.#stale.overtake('search', 'conversation');
    this.#people.set(user.id, user);
    this.#localCursor = null;
    this.#cloudCursors = { peer: null, self: null };
    this.#set({ activeUser: user, messages: [], hasOlder: false, loadingHistory: true, loadingOlder: false, searchQuery: '', searchPhase: 'idle', searchResults: [] });
    const stillOpen = this.#stale.sameConversation(owner);

    let read: PeltaMessage[] = [];
    let cursor: string | null = null;
    try {
      const remembered = this.#view.rememberedScroll(user.id)?.messageId ?? null;
      do {
        const page = await this.#o.local.page(owner, user.id, cursor, PAGE_SIZE);
        if (!stillOpen()) return;
        read = [...read, ...page.messages];
        cursor = page.nextCursor;
      } while (cursor && remembered && !read.some((m) => m.id === remembered) && read.length < VIEW_LIMIT);
      this.#succeeded('history');
    } catch (failure) {
      if (stillOpen()) this.#fail(failure, 'history');
    }
    if (!stillOpen()) return;
    this.#localCursor = cursor;
    this.#set({ messages: read.filter((m) => !this.#stale.deletedMessages.has(m.id)).sort(byTime), hasOlder: cursor !== null });
    this.#archive.schedule(user.id);
    void this.#receipts.markShownRead();

    const [peerSide, selfSide] = await Promise.all(
      (['peer', 'self'] as const).map((side) => this.#o.api.history(user.username, side, null, PAGE_SIZE).catch(() => null)),
    );
    if (!stillOpen()) return;
    this.#cloudCursors = {
      peer: typeof peerSide?.nextCursor === 'string' ? peerSide.nextCursor : null,
      self: typeof selfSide?.nextCursor === 'string' ? selfSide.nextCursor : null,
    };
    const deliveries = [...readDeliveries(peerSide?.messages), ...readDeliveries(selfSide?.messages)];
    const prepared = await this.#prepareAll(owner, deliveries);
    if (!stillOpen()) return;
    this.#mergeIntoView(prepared.map((p) => p.result));
    this.#set({ loadingHistory: false, hasOlder: this.snapshot.hasOlder || this.#cloudCursors.peer !== null || this.#cloudCursors.self !== null });
    for (const { delivery, result } of prepared) if (result.pending) this.#downloads.add({ owner, delivery, pending: result.pending, acknowledge: false });
    void this.#receipts.markShownRead();
  }

  async loadOlder(): Promise<void> {
    const owner = this.#owner;
    const user = this.snapshot.activeUser;
    const { peer, self } = this.#cloudCursors;
    if (!owner || !user || this.snapshot.loadingOlder || this.snapshot.loadingHistory) return;
    if (!this.#localCursor && !peer && !self) return;
    const stillOpen = this.#stale.sameConversation(owner);
    this.#set({ loadingOlder: true });
    try {
      let from = this.#localCursor;
      if (!from) {
        const sides = (['peer', 'self'] as const).filter((side) => this.#cloudCursors[side]);
        const replies = await Promise.all(sides.map((side) => this.#o.api.history(user.username, side, this.#cloudCursors[side], PAGE_SIZE).catch(() => null)));
        if (!stillOpen()) return;
        sides.forEach((side, i) => {
          const next = replies[i]?.nextCursor;
          this.#cloudCursors[side] = typeof next === 'string' ? next : null;
        });
        const deliveries = replies.flatMap((r) => readDeliveries(r?.messages));
        const prepared = await this.#prepareAll(owner, deliveries);
        if (!stillOpen()) return;
        for (const { delivery, result } of prepared) if (result.pending) this.#downloads.add({ owner, delivery, pending: result.pending, acknowledge: false });
        const oldest = this.snapshot.messages[0];
        from = oldest ? `${oldest.createdAt}:${oldest.id}` : null;
      }
      const page = await this.#o.local.page(owner, user.id, from, PAGE_SIZE);
      if (!stillOpen()) return;
      this.#localCursor = page.nextCursor;
      const shown = new Set(this.snapshot.messages.map((m) => m.id));
      const older = page.messages.filter((m) => !shown.has(m.id) && !this.#stale.deletedMessages.has(m.id));
      const messages = [...older, ...this.snapshot.messages].sort(byTime).slice(0, VIEW_LIMIT);
      this.#set({ messages, hasOlder: this.#localCursor !== null || this.#cloudCursors.peer !== null || this.#cloudCursors.self !== null });
      this.#succeeded('history');
    } catch (failure) {
      if (stillOpen()) this.#fail(failure, 'history');
    } finally {
      if (stillOpen()) this.#set({ loadingOlder: false });
    }
  }

  /** Puts arrivals into the open view by the merge rule, newest 120 kept. */
  #mergeIntoView(results: readonly PreparedDelivery[]): void {
    const user = this.snapshot.activeUser;
    if (!user) return;
    const messages = mergeArrivals(this.snapshot.messages, user.id, results, this.#stale.deletedMessages);
    if (messages !== this.snapshot.messages) this.#set({ messages });
  }

  #replaceInView(message: PeltaMessage): void {
    if (this.snapshot.activeUser?.id !== message.conversationId || this.#stale.deletedMessages.has(message.id)) return;
    this.#set({ messages: replaceMessage(this.snapshot.messages, message) });
  }

  #raiseInView(ids: ReadonlySet<string>, status: MessageStatus): void {
    const messages = raiseStatus(this.snapshot.messages, ids, status);
    if (messages !== this.snapshot.messages) this.#set({ messages });
  }

  // ── receiving ────────────────────────────────────────────────────────────

  async #prepareAll(owner: string, deliveries: readonly Delivery[]): Promise<{ delivery: Delivery; result: PreparedDelivery }[]> {
    const results = await Promise.all(deliveries.map((d) => this.#prepare(owner, d).catch(() => null)));
    return deliveries.flatMap((delivery, i) => (results[i] ? [{ delivery, result: results[i]! }] : []));
  }

  #peerOf(owner: string, delivery: Delivery): string {
    return delivery.sender.id === owner ? delivery.recipient.id : delivery.sender.id;
  }

  #prepare(owner: string, delivery: Delivery): Promise<PreparedDelivery | null> {
    const gone = this.#stale.messageGone(delivery.id, this.#peerOf(owner, delivery), this.#stale.sameOwner(owner));
    const stores: PreparationStores = { local: this.#o.local, transport: this.#o.transport };
    return prepareDelivery(stores, owner, delivery, gone, (conversationId) => this.#archive.schedule(conversationId));
  }

  /** One run at a time; a request during a run asks for exactly one more. */
  syncInbox(): Promise<void> {
    if (this.#syncRunning) {
      this.#syncAgain = true;
      return this.#syncRunning;
    }
    const sameLifecycle = this.#stale.sameLifecycle();
    const run = (async () => {
      do {
        this.#syncAgain = false;
        await this.#syncOnce();
      } while (this.#syncAgain && sameLifecycle());
    })().finally(() => {
      if (this.#syncRunning === run) this.#syncRunning = null;
    });
    this.#syncRunning = run;
    return run;
  }

  async #syncOnce(): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const sameSignIn = this.#stale.sameSignIn(owner);
    this.#set({ syncing: true });
    let seen = 0;
    let cursor: string | null = null;
    let first = true;
    try {
      do {
        const page = await this.#o.api.inbox(cursor, INBOX_PAGE);
        if (!sameSignIn()) return;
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
        if (!sameSignIn()) return;
        this.#showArrivals(owner, prepared);
        for (const { delivery, result } of prepared) {
          if (result.pending) this.#downloads.add({ owner, delivery, pending: result.pending, acknowledge: true });
          else if (result.verified) void this.#o.transport.complete(delivery).catch(() => {});
        }
        cursor = typeof page?.nextCursor === 'string' ? page.nextCursor : null;
      } while (cursor && sameSignIn());
      if (sameSignIn()) this.#succeeded('sync');
    } catch (failure) {
      if (sameSignIn()) this.#fail(failure, 'sync');
    } finally {
      if (sameSignIn()) {
        this.#live.afterSync(seen > 0, !this.#syncAgain);
        this.#set({ syncing: false });
        void this.#receipts.markShownRead();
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
      conversations = withLastMessage(conversations, peer, result.message, mine);
    }
    if (conversations !== this.snapshot.conversations) this.#set({ conversations });
    this.#mergeIntoView(prepared.map((p) => p.result));
  }

  async #download(job: Download): Promise<void> {
    const id = job.delivery.id;
    const messageGone = this.#stale.messageGone(id, job.pending.conversationId, this.#stale.sameLifecycle());
    try {
      const full = await this.#o.transport.hydrate(job.delivery, job.pending);
      if (messageGone()) return;
      const stored = await this.#o.local.get(job.owner, id);
      const message = { ...full, status: stored ? mergeStatus(stored.status, full.status) : full.status };
      await this.#o.local.put(job.owner, message);
      if (messageGone()) {
        await this.#o.local.delete(job.owner, id).catch(() => null);
        return;
      }
      this.#archive.schedule(message.conversationId);
      this.#replaceInView(message);
      // Only now is the message safe here: the service may forget the delivery.
      if (job.acknowledge) await this.#o.transport.complete(job.delivery).catch(() => {});
      void this.#receipts.markShownRead();
    } catch {
      // The delivery stays in the inbox; a later synchronisation tries again.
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
        void this.#receipts.apply(frame.messageIds, frame.status);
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

  // ── deletions ────────────────────────────────────────────────────────────

  /** Removes one message here; refuses when it has another sender than named. */
  async #removeLocally(id: string, senderId: string): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const stored = await this.#o.local.get(owner, id);
    const shown = this.snapshot.messages.find((m) => m.id === id);
    const known = stored ?? shown;
    if (known && known.senderId !== senderId) return;
    this.#stale.deletedMessages.add(id);
    const removed = await this.#o.local.delete(owner, id);
    const message = removed ?? known;
    if (!message) return;
    this.urls.release(message.attachments);
    this.#archive.schedule(message.conversationId);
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
      this.#stale.deletedMessages.add(m.id);
      this.urls.release(m.attachments);
    }
    this.#view.forgetScroll(peer.id);
    void this.#o.fileArchive.sync(owner, peer, []).catch(() => {});
    const s = this.snapshot;
    const open = s.activeUser?.id === peer.id;
    if (open) {
      this.#stale.overtake('conversation');
      for (const f of s.draftFiles) this.#revokeUrl(f.url);
    }
    this.#set({
      conversations: s.conversations.filter((c) => c.user.id !== peer.id),
      ...(open ? { activeUser: null, messages: [], hasOlder: false, loadingHistory: false, loadingOlder: false, draft: '', draftFiles: [], attachmentError: null } : {}),
    });
  }

  #dropQueued(peerId: string): void {
    for (const item of this.#sending.drop(peerId)) for (const f of item.files) this.#revokeUrl(f.url);
  }

  async deleteMessage(id: string): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    const message = this.snapshot.messages.find((m) => m.id === id) ?? (await this.#o.local.get(owner, id));
    if (!message || message.senderId !== owner || message.status === 'sending') return;
    const signedIn = this.#stale.sameOwner(owner);
    try {
      if (message.status !== 'failed') {
        const peer = this.#people.get(message.conversationId) ?? this.snapshot.activeUser;
        if (!peer) return;
        const reply = await this.#o.api.deleteMessage(id, peer.username.toLowerCase());
        if (!signedIn()) return;
        this.#takeStorageReply(reply);
      }
      await this.#removeLocally(id, owner);
      this.#succeeded('delete');
      void this.refreshStorage();
    } catch (failure) {
      if (signedIn()) this.#fail(failure, 'delete');
    }
  }

  async deleteConversation(user: UserRef): Promise<void> {
    const owner = this.#owner;
    if (!owner) return;
    this.#stale.deletingConversations.add(user.id);
    this.#dropQueued(user.id);
    const signedIn = this.#stale.sameOwner(owner);
    try {
      await this.#sending.settled(user.id);
      const reply = await this.#o.api.deleteConversation(user.username.toLowerCase());
      if (!signedIn()) return;
      this.#takeStorageReply(reply);
      await this.#removeConversationLocally(user);
      this.#succeeded('delete');
      void this.refreshStorage();
    } catch (failure) {
      if (!signedIn()) return;
      this.#stale.deletingConversations.delete(user.id);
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
    this.#sending.add({ owner, message, recipient: peer, destination: this.snapshot.selectedNodeId, files });
    this.#set({
      draft: '',
      draftFiles: [],
      attachmentError: null,
      sending: true,
      conversations: withLastMessage(this.snapshot.conversations, peer, message, true),
    });
    this.#replaceInView(message);
    this.#sending.start();
    return true;
  }

  async #transferOne(item: Outgoing): Promise<void> {
    const sameLifecycle = this.#stale.sameLifecycle();
    const conversationDeleting = this.#stale.conversationDeleting(item.recipient.id, sameLifecycle);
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
          if (sameLifecycle()) this.#set({ uploadProgress: progress });
        },
      });
      outcome = { ...sent.message, createdAt: item.message.createdAt, status: 'queued' };
      if (conversationDeleting()) return;
      await this.#o.local.put(item.owner, outcome);
      if (!sameLifecycle()) return;
      if (sent.storage) this.#set(this.#storagePatch(readStorage(sent.storage)));
      this.#succeeded('send');
      void this.refreshStorage();
      this.#o.onStorageChanged(sent.nodeId, sent.space);
    } catch (failure) {
      outcome = { ...item.message, status: 'failed' };
      if (conversationDeleting()) return;
      await this.#o.local.put(item.owner, outcome).catch(() => {});
      if (!sameLifecycle()) return;
      this.#fail(failure, 'send');
    }
    if (this.#stale.deletedMessages.has(outcome.id)) return;
    this.#replaceInView(outcome);
    this.#archive.schedule(outcome.conversationId);
  }

  // ── archive and local files ──────────────────────────────────────────────

  async openLocalFiles(): Promise<void> {
    const owner = this.#owner;
    const peer = this.snapshot.activeUser;
    if (!owner || !peer || !this.#o.fileArchive.available || this.#openingFiles) return;
    this.#openingFiles = true;
    const signedIn = this.#stale.sameOwner(owner);
    this.#set({ openingLocalFiles: true });
    try {
      const attachments = await this.#o.local.attachments(owner, peer.id);
      await this.#o.fileArchive.open(owner, peer, attachments);
      if (signedIn()) this.#succeeded('files');
    } catch (failure) {
      if (signedIn()) this.#fail(failure, 'files');
    } finally {
      this.#openingFiles = false;
      if (signedIn()) this.#set({ openingLocalFiles: false });
    }
  }

  // ── view memory ──────────────────────────────────────────────────────────

  rememberScroll(conversationId: string, position: ScrollPosition): void {
    this.#view.rememberScroll(conversationId, position);
  }

  rememberedScroll(conversationId: string): ScrollPosition | null {
    return this.#view.rememberedScroll(conversationId);
  }

  rememberMessageHeight(layoutKey: string, messageId: string, height: number): void {
    this.#view.rememberMessageHeight(layoutKey, messageId, height);
  }

  rememberedMessageHeight(layoutKey: string, messageId: string): number | null {
    return this.#view.rememberedMessageHeight(layoutKey, messageId);
  }

  clearError(): void {
    this.#errorKind = null;
    if (this.snapshot.error !== null) this.#set({ error: null });
  }
}
