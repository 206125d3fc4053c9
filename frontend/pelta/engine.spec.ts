import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatFileArchive } from './chatArchive.ts';
import { FILES_LIMIT, PeltaEngine, TOO_LARGE, TOO_MANY_FILES, mergeMessage } from './engine.ts';
import { FakeGateway, FakeNodes, FakePublicStorage, textMessage, user } from './fakes.ts';
import type { InboxReply } from './gateway.ts';
import { parseLiveFrame } from './liveFrames.ts';
import type { LiveSocket } from './liveConnection.ts';
import { MemoryPeltaStore } from './memoryStore.ts';
import { PeltaTransport } from './transport.ts';
import { createPeltaController } from './PeltaController.ts';
import type { PeltaMessage } from './types.ts';

const ANN = 'user-ann';
const bob = user('bob', 'user-bob', true);

class FakeSocket implements LiveSocket {
  onopen: ((e: unknown) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  sent: string[] = [];
  closed: unknown[] | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close(...args: unknown[]) {
    this.closed = args;
  }
  open() {
    this.onopen?.({});
  }
  push(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }
  drop() {
    this.onclose?.({});
  }
}

function wire(d: { id: string; from?: { id: string; username: string }; to?: { id: string; username: string }; createdAt?: number; status?: string; nodeId?: string }) {
  return {
    id: d.id,
    nodeId: d.nodeId ?? 'node-b',
    storage: 'private',
    sender: d.from ?? { id: 'user-bob', username: 'bob' },
    recipient: d.to ?? { id: ANN, username: 'ann' },
    createdAt: d.createdAt ?? 5_000,
    status: d.status ?? 'queued',
  };
}

function inboxPage(init: Partial<InboxReply>): InboxReply {
  return { deliveries: [], deletions: [], conversationDeletions: [], nextCursor: null, ...init };
}

function setup() {
  const api = new FakeGateway();
  const nodes = new FakeNodes();
  const pub = new FakePublicStorage();
  const transport = new PeltaTransport(api, nodes, pub);
  const local = new MemoryPeltaStore();
  const sockets: FakeSocket[] = [];
  const archive: ChatFileArchive & { syncs: string[] } = {
    available: true,
    syncs: [],
    async sync(owner, peer) {
      this.syncs.push(`${owner}/${peer.id}`);
    },
    async open() {},
  };
  let ids = 0;
  const revoked: string[] = [];
  const revokedSessions: number[] = [];
  const engine = new PeltaEngine({
    api,
    transport,
    local,
    loadNodes: async () => [],
    loadPublicStorage: async () => null,
    openLiveSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    fileArchive: archive,
    onSessionRevoked: () => revokedSessions.push(1),
    createObjectUrl: () => `blob:${++ids}`,
    revokeObjectUrl: (url) => revoked.push(url),
    randomId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, '0')}`,
  });
  return { api, nodes, pub, transport, local, sockets, archive, engine, revoked, revokedSessions };
}

type Harness = ReturnType<typeof setup>;

async function signIn(h: Harness): Promise<void> {
  h.engine.configure(ANN);
  h.engine.enter();
  await vi.advanceTimersByTimeAsync(0);
}

function bobEnvelope(h: Harness, id: string, body = 'hi', attachments: unknown[] = []) {
  h.nodes.node('node-b').envelopes.set(id, { attachments, body, id, recipient: 'ann' });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('live connection timing', () => {
  it('reconnects after 1, 2, 4, 8, 16, 30, 30 seconds', async () => {
    const h = setup();
    const times: number[] = [];
    h.api.liveTicket = async () => {
      times.push(Date.now());
      throw new Error('The authentication service could not be reached.');
    };
    await signIn(h);
    await vi.advanceTimersByTimeAsync(92_000);
    const gaps = times.slice(1).map((t, i) => (t - times[i]!) / 1000);
    expect(gaps).toEqual([1, 2, 4, 8, 16, 30, 30]);
  });

  it('polls after 4, 8, 16, 30, 30 seconds, and after 4 again once something arrived', async () => {
    const h = setup();
    h.api.liveTicket = () => new Promise(() => {});
    const times: number[] = [];
    const inbox = h.api.inbox.bind(h.api);
    h.api.inbox = async (...args) => {
      times.push(Date.now());
      return inbox(...args);
    };
    await signIn(h);
    await vi.advanceTimersByTimeAsync(88_000);
    h.api.inboxPages.push(inboxPage({ deletions: [{ messageId: 'gone', senderId: 'user-bob' }] }));
    await vi.advanceTimersByTimeAsync(30_000 + 4_000);
    const gaps = times.slice(1).map((t, i) => (t - times[i]!) / 1000);
    expect(gaps).toEqual([4, 8, 16, 30, 30, 30, 4]);
  });

  it('closes a socket that never connects after 10 s and tries again after 1 s', async () => {
    const h = setup();
    await signIn(h);
    expect(h.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(h.sockets[0]!.closed).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sockets[0]!.closed).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.sockets).toHaveLength(2);
  });

  it('pings every 25 s while open, polls every 600 s, and closes with 1000 on stop', async () => {
    const h = setup();
    await signIn(h);
    const socket = h.sockets[0]!;
    socket.open();
    await vi.advanceTimersByTimeAsync(0);
    const polls = h.api.callsOf('inbox').length;
    await vi.advanceTimersByTimeAsync(75_000);
    expect(socket.sent).toEqual(['ping', 'ping', 'ping']);
    await vi.advanceTimersByTimeAsync(600_000 - 75_000);
    expect(h.api.callsOf('inbox').length).toBe(polls + 1);
    h.engine.exit();
    expect(socket.closed).toEqual([1000, 'Pelta closed.']);
  });

  it('polls on the short schedule once an open socket drops and reconnecting keeps failing', async () => {
    const h = setup();
    await signIn(h);
    h.sockets[0]!.open();
    await vi.advanceTimersByTimeAsync(0);
    h.api.liveTicket = async () => {
      throw new Error('The authentication service could not be reached.');
    };
    const times: number[] = [];
    const inbox = h.api.inbox.bind(h.api);
    h.api.inbox = async (...args) => {
      times.push(Date.now());
      return inbox(...args);
    };
    const dropped = Date.now();
    h.sockets[0]!.drop();
    await vi.advanceTimersByTimeAsync(60_000);
    // The open socket's first run found nothing, which left the back-off one level up.
    expect(times.map((t) => (t - dropped) / 1000)).toEqual([8, 16, 32]);
  });

  it('treats a ticket that is not ws: or wss: as a failure', async () => {
    const h = setup();
    h.api.liveUrl = 'https://double.test/api/pelta/live?ticket=t';
    await signIn(h);
    expect(h.sockets).toHaveLength(0);
    expect(h.engine.snapshot.error).toBeNull();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.api.callsOf('liveTicket')).toHaveLength(2);
  });

  it('hands a revoked session to the frame', async () => {
    const h = setup();
    await signIn(h);
    h.sockets[0]!.open();
    h.sockets[0]!.push({ type: 'session-revoked' });
    expect(h.revokedSessions).toHaveLength(1);
  });
});

describe('live frames', () => {
  it.each([
    ['not json', null],
    [JSON.stringify([1]), null],
    [JSON.stringify({ type: 'inbox', messageId: 5 }), null],
    [JSON.stringify({ type: 'presence', userId: 'u', online: 'yes' }), null],
    [JSON.stringify({ type: 'deletions', deletions: [{ messageId: 'm', senderId: 1 }] }), null],
    [JSON.stringify({ type: 'conversation-deletions', deletions: {} }), null],
    [JSON.stringify({ type: 'receipts', messageIds: ['m'], status: 'queued' }), null],
    [JSON.stringify({ type: 'receipts', messageIds: 'm', status: 'read' }), null],
    [JSON.stringify({ type: 'other' }), null],
    [JSON.stringify({ type: 'inbox', messageId: 'm' }), { type: 'inbox', messageId: 'm' }],
    [JSON.stringify({ type: 'receipts', messageIds: ['m'], status: 'read' }), { type: 'receipts', messageIds: ['m'], status: 'read' }],
  ])('reads %s as %j', (text, frame) => {
    expect(parseLiveFrame(text)).toEqual(frame);
  });

  it('raises statuses from receipts and flips presence everywhere the user shows', async () => {
    const h = setup();
    await h.local.put(ANN, textMessage({ id: 'm1', senderId: ANN, recipientId: 'user-bob', status: 'queued' }));
    await signIn(h);
    await h.engine.openConversation(bob);
    await vi.advanceTimersByTimeAsync(0);
    h.sockets[0]!.open();
    h.sockets[0]!.push({ type: 'receipts', messageIds: ['m1'], status: 'read' });
    h.sockets[0]!.push({ type: 'presence', userId: 'user-bob', online: false });
    h.sockets[0]!.push({ type: 'presence', userId: 'user-bob', online: 'no' });
    await vi.advanceTimersByTimeAsync(0);
    expect((await h.local.get(ANN, 'm1'))!.status).toBe('read');
    expect(h.engine.snapshot.messages[0]!.status).toBe('read');
    expect(h.engine.snapshot.activeUser!.online).toBe(false);
  });

  it('keeps what presence said of a user not met yet for their first message', async () => {
    const h = setup();
    await signIn(h);
    h.sockets[0]!.open();
    h.sockets[0]!.push({ type: 'presence', userId: 'user-bob', online: true });
    await vi.advanceTimersByTimeAsync(0);
    bobEnvelope(h, 'm1', 'hello');
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    h.sockets[0]!.push({ type: 'inbox', messageId: 'm1' });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.snapshot.conversations[0]).toMatchObject({ user: { id: 'user-bob', online: true }, lastMessage: { id: 'm1' } });
  });
});

describe('inbox synchronisation', () => {
  it('runs once more at once when the first page holds exactly 64 deletions', async () => {
    const h = setup();
    const deletions = Array.from({ length: 64 }, (_, i) => ({ messageId: `m${i}`, senderId: 'user-bob' }));
    h.api.inboxPages.push(inboxPage({ deletions }));
    await signIn(h);
    expect(h.api.callsOf('inbox')).toHaveLength(2);
    expect(h.api.callsOf('acknowledgeDeletions')[0]![0]).toHaveLength(64);
  });

  it('answers an "inbox" frame during a run with exactly one more run', async () => {
    const h = setup();
    await signIn(h);
    h.sockets[0]!.open();
    await vi.advanceTimersByTimeAsync(0);
    const before = h.api.callsOf('inbox').length;
    let release!: () => void;
    const inbox = h.api.inbox.bind(h.api);
    h.api.inbox = async (...args) => {
      await new Promise<void>((r) => (release = r));
      return inbox(...args);
    };
    void h.engine.syncInbox();
    h.sockets[0]!.push({ type: 'inbox', messageId: 'x' });
    h.sockets[0]!.push({ type: 'inbox', messageId: 'y' });
    release();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.callsOf('inbox').length - before).toBe(2);
  });

  it('stores a text delivery, then acknowledges it, and lists the conversation', async () => {
    const h = setup();
    bobEnvelope(h, 'm1', 'hello  there');
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    await signIn(h);
    expect((await h.local.get(ANN, 'm1'))!.body).toBe('hello  there');
    expect(h.api.callsOf('acknowledge')).toEqual([['m1']]);
    expect(h.engine.snapshot.conversations[0]).toMatchObject({ user: { id: 'user-bob' }, lastMessage: { id: 'm1', mine: false, preview: 'hello there' } });
  });

  it('does not acknowledge a delivery whose message could not be stored', async () => {
    const h = setup();
    bobEnvelope(h, 'm1');
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    h.local.put = () => Promise.reject(new Error('Message could not be saved locally.'));
    await signIn(h);
    expect(h.api.callsOf('acknowledge')).toEqual([]);
  });

  it('acknowledges a file only after it downloaded whole; a short download waits for the next run', async () => {
    const h = setup();
    const node = h.nodes.node('node-b');
    bobEnvelope(h, 'm1', '', [{ id: 'f1', mimeType: 'text/plain', name: 'a.txt', size: 3 }]);
    node.files.set('f1', new Blob(['abc']));
    node.truncate = true;
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    await signIn(h);
    expect(h.api.callsOf('acknowledge')).toEqual([]);
    expect((await h.local.get(ANN, 'm1'))!.attachments[0]!.blob.size).toBe(0);
    node.truncate = false;
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    await h.engine.syncInbox();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.callsOf('acknowledge')).toEqual([['m1']]);
    expect(await (await h.local.get(ANN, 'm1'))!.attachments[0]!.blob.text()).toBe('abc');
  });

  it('ignores a delivery that comes again after its message was deleted', async () => {
    const h = setup();
    bobEnvelope(h, 'm1');
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    await signIn(h);
    h.api.inboxPages.push(inboxPage({ deletions: [{ messageId: 'm1', senderId: 'user-bob' }] }));
    await h.engine.syncInbox();
    expect(await h.local.get(ANN, 'm1')).toBeNull();
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id: 'm1' })] }));
    await h.engine.syncInbox();
    expect(await h.local.get(ANN, 'm1')).toBeNull();
    expect(h.api.callsOf('acknowledge')).toEqual([['m1']]);
  });

  it('keeps a message whose deletion names another sender', async () => {
    const h = setup();
    await h.local.put(ANN, textMessage({ id: 'm1', senderId: 'user-bob' }));
    h.api.inboxPages.push(inboxPage({ deletions: [{ messageId: 'm1', senderId: 'user-eve' }] }));
    await signIn(h);
    expect(await h.local.get(ANN, 'm1')).not.toBeNull();
  });
});

describe('draft and sending', () => {
  const files = (n: number) => Array.from({ length: n }, (_, i) => new File([`f${i}`], `f${i}.txt`, { type: 'text/plain' }));

  async function openBob(h: Harness) {
    await signIn(h);
    await h.engine.openConversation(bob);
    await vi.advanceTimersByTimeAsync(0);
  }

  it('takes 11 files plus 3 as 12 and says why', async () => {
    const h = setup();
    await openBob(h);
    h.engine.addFiles(files(11));
    h.engine.addFiles(files(3));
    expect(h.engine.snapshot.draftFiles).toHaveLength(FILES_LIMIT);
    expect(h.engine.snapshot.attachmentError).toBe(TOO_MANY_FILES);
    h.engine.removeFile(h.engine.snapshot.draftFiles[0]!.id);
    expect(h.engine.snapshot.attachmentError).toBeNull();
    expect(h.revoked).toHaveLength(1);
  });

  it('sends nothing for a draft of spaces', async () => {
    const h = setup();
    await openBob(h);
    h.engine.setDraft('   \n ');
    h.engine.send();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.snapshot.messages).toEqual([]);
    expect(h.api.callsOf('createDelivery')).toEqual([]);
  });

  it('refuses a message larger than the transit window', async () => {
    const h = setup();
    h.api.storage.stackLimitBytes = 4;
    await openBob(h);
    h.engine.setDraft('12345');
    h.engine.send();
    expect(h.engine.snapshot.error).toBe(TOO_LARGE);
    expect(h.engine.snapshot.draft).toBe('12345');
  });

  it('stores a sent message as queued with the time it was shown', async () => {
    const h = setup();
    h.api.storage.selectedNodeId = 'node-a';
    await openBob(h);
    h.engine.setDraft(' hello ');
    h.engine.send();
    const shown = h.engine.snapshot.messages[0]!;
    expect(shown.status).toBe('sending');
    vi.setSystemTime(2_000_000);
    await vi.advanceTimersByTimeAsync(0);
    const stored = (await h.local.get(ANN, shown.id))!;
    expect([stored.status, stored.createdAt, stored.body]).toEqual(['queued', shown.createdAt, 'hello']);
    expect(h.engine.snapshot).toMatchObject({ sending: false, uploadProgress: null });
    expect(h.nodes.node('node-a').envelopes.has(shown.id)).toBe(true);
  });

  it('stores a message whose node fails as failed, and deletes it without asking the service', async () => {
    const h = setup();
    h.api.storage.selectedNodeId = 'node-a';
    h.nodes.node('node-a').down = true;
    await openBob(h);
    h.engine.setDraft('hello');
    h.engine.send();
    await vi.advanceTimersByTimeAsync(0);
    const id = h.engine.snapshot.messages[0]!.id;
    expect((await h.local.get(ANN, id))!.status).toBe('failed');
    expect(h.engine.snapshot.messages[0]!.status).toBe('failed');
    expect(h.engine.snapshot.error).toBe('Keep the host online and use the same network.');
    await h.engine.deleteMessage(id);
    expect(await h.local.get(ANN, id)).toBeNull();
    expect(h.engine.snapshot.messages).toEqual([]);
    expect(h.api.callsOf('deleteMessage')).toEqual([]);
  });

  it('waits for an upload to the peer before deleting the conversation, and the message stays gone', async () => {
    const h = setup();
    h.api.storage.selectedNodeId = 'node-a';
    const node = h.nodes.node('node-a');
    let release!: () => void;
    node.hold = new Promise((r) => (release = r));
    await openBob(h);
    h.engine.addFiles(files(1));
    h.engine.send();
    await vi.advanceTimersByTimeAsync(0);
    const id = h.engine.snapshot.messages[0]!.id;
    const deleting = h.engine.deleteConversation(bob);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.callsOf('deleteConversation')).toEqual([]);
    release();
    await deleting;
    expect(h.api.callsOf('deleteConversation')).toEqual([['bob']]);
    expect(await h.local.get(ANN, id)).toBeNull();
    expect(h.engine.snapshot.activeUser).toBeNull();
    expect(h.engine.snapshot.conversations.some((c) => c.user.id === bob.id)).toBe(false);
    h.api.history_['bob:self'] = { messages: [wire({ id, from: { id: ANN, username: 'ann' }, to: bob, nodeId: 'node-a' })], nextCursor: null };
    h.api.inboxPages.push(inboxPage({ deliveries: [wire({ id, from: { id: ANN, username: 'ann' }, to: bob, nodeId: 'node-a' })] }));
    await h.engine.syncInbox();
    expect(await h.local.get(ANN, id)).toBeNull();
  });

  it('keeps messages still waiting to go as failed when the user signs out', async () => {
    const h = setup();
    h.api.storage.selectedNodeId = 'node-a';
    h.nodes.node('node-a').hold = new Promise(() => {});
    await openBob(h);
    h.engine.setDraft('first');
    h.engine.send();
    h.engine.setDraft('second');
    h.engine.send();
    const waiting = h.engine.snapshot.messages.find((m) => m.body === 'second')!;
    h.engine.configure(null);
    await vi.advanceTimersByTimeAsync(0);
    const kept = (await h.local.get(ANN, waiting.id))!;
    expect([kept.status, kept.body]).toEqual(['failed', 'second']);
    expect(h.engine.snapshot.messages).toEqual([]);
  });
});

describe('errors that pass', () => {
  async function openBob(h: Harness) {
    await signIn(h);
    await h.engine.openConversation(bob);
    await vi.advanceTimersByTimeAsync(0);
  }

  it('a send too large for the window is refused; the next one that fits is taken and clears the sentence', async () => {
    const h = setup();
    h.api.storage.stackLimitBytes = 4;
    h.api.storage.selectedNodeId = 'node-a';
    await openBob(h);
    h.engine.setDraft('12345');
    expect(h.engine.send()).toBe(false);
    expect(h.engine.snapshot.error).toBe(TOO_LARGE);
    h.engine.setDraft('1234');
    expect(h.engine.send()).toBe(true);
    expect(h.engine.snapshot.error).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.snapshot.messages[0]!.status).toBe('queued');
  });

  it('a failed transfer is shown until the next transfer goes through', async () => {
    const h = setup();
    h.api.storage.selectedNodeId = 'node-a';
    h.nodes.node('node-a').down = true;
    await openBob(h);
    h.engine.setDraft('first');
    expect(h.engine.send()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.snapshot.error).toBe('Keep the host online and use the same network.');
    h.nodes.node('node-a').down = false;
    h.engine.setDraft('second');
    h.engine.send();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.snapshot.error).toBeNull();
  });

  it('a failed storage save answers false and keeps its sentence until a save is taken', async () => {
    const h = setup();
    await signIn(h);
    h.api.failures.set('updateStorage', new Error('Choose a storage location.'));
    expect(await h.engine.saveStorage('node-a', 1_048_576)).toBe(false);
    expect(h.engine.snapshot.error).toBe('Choose a storage location.');
    h.api.failures.delete('updateStorage');
    expect(await h.engine.saveStorage('public', 1_048_576)).toBe(true);
    expect(h.engine.snapshot).toMatchObject({ error: null, stackLimitBytes: 1_048_576, storageSaving: false });
  });

  it('a failed list load is shown until a later load works; another kind of success leaves it', async () => {
    const h = setup();
    h.api.failures.set('bootstrap', new Error('Pelta is unavailable.'));
    await signIn(h);
    expect(h.engine.snapshot).toMatchObject({ error: 'Pelta is unavailable.', phase: 'ready' });
    expect(await h.engine.saveStorage('public', 1_048_576)).toBe(true);
    expect(h.engine.snapshot.error).toBe('Pelta is unavailable.');
    h.api.failures.delete('bootstrap');
    await h.engine.refresh();
    expect(h.engine.snapshot.error).toBeNull();
  });

  it('a failed inbox synchronisation is cleared by the next one that works', async () => {
    const h = setup();
    await signIn(h);
    h.api.failures.set('inbox', new Error('The authentication service could not be reached.'));
    await h.engine.syncInbox();
    expect(h.engine.snapshot.error).toBe('The authentication service could not be reached.');
    h.api.failures.delete('inbox');
    await h.engine.syncInbox();
    expect(h.engine.snapshot.error).toBeNull();
  });

  it('the controller hands the node that took a sent message to the frame', async () => {
    const changed: unknown[][] = [];
    const h = setup();
    const controller = createPeltaController({
      api: h.api,
      desktop: false,
      publicStorage: h.pub,
      onSessionRevoked: () => {},
      onStorageChanged: (...args) => changed.push(args),
      overrides: { transport: h.transport, local: h.local, openLiveSocket: (url) => new FakeSocket(url), fileArchive: h.archive },
    });
    h.api.storage.selectedNodeId = 'node-a';
    controller.configure(ANN);
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    await controller.engine.openConversation(bob);
    controller.engine.setDraft('hello');
    controller.engine.send();
    await vi.advanceTimersByTimeAsync(0);
    expect(changed).toEqual([['node-a', 'private']]);
    controller.shutdown();
  });
});

describe('search and view memory', () => {
  it('asks 350 ms after the last change with the trimmed text, cut to 32 characters', async () => {
    const h = setup();
    h.api.users = [bob];
    await signIn(h);
    h.engine.setSearch('b');
    await vi.advanceTimersByTimeAsync(200);
    h.engine.setSearch(` ${'b'.repeat(40)}`);
    expect(h.engine.snapshot).toMatchObject({ searchPhase: 'loading', searchQuery: ` ${'b'.repeat(31)}` });
    await vi.advanceTimersByTimeAsync(349);
    expect(h.api.callsOf('searchUsers')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.api.callsOf('searchUsers')).toEqual([['b'.repeat(31)]]);
    expect(h.engine.snapshot).toMatchObject({ searchPhase: 'ready', searchResults: [bob] });
    h.engine.setSearch('   ');
    expect(h.engine.snapshot).toMatchObject({ searchPhase: 'idle', searchResults: [] });
  });

  it('remembers scroll positions and the largest height of a message', () => {
    const h = setup();
    h.engine.rememberScroll('c', { atBottom: false, messageId: 'm', offset: 3.14159, scrollTop: -5 });
    h.engine.rememberScroll('c', { atBottom: true, messageId: null, offset: Number.NaN, scrollTop: 0 });
    expect(h.engine.rememberedScroll('c')).toEqual({ atBottom: false, messageId: 'm', offset: 3.14, scrollTop: 0 });
    for (const height of [40, 55, 30, -1, Number.POSITIVE_INFINITY]) h.engine.rememberMessageHeight('wide', 'm', height);
    expect(h.engine.rememberedMessageHeight('wide', 'm')).toBe(55);
    expect(h.engine.rememberedMessageHeight('narrow', 'm')).toBeNull();
  });
});

describe('the merge rule', () => {
  const full = (status: PeltaMessage['status'] = 'delivered') =>
    textMessage({ id: 'm', status, attachments: [{ id: 'f', name: 'a', mimeType: 'a/b', size: 1, blob: new Blob(['x']) }] });
  const empty = (status: PeltaMessage['status'] = 'delivered') =>
    textMessage({ id: 'm', status, body: 'new', attachments: [{ id: 'f', name: 'a', mimeType: 'a/b', size: 1, blob: new Blob([]) }] });

  it.each([
    { name: 'complete replaces incomplete', old: empty('read'), next: full('queued'), replaces: false, complete: true, status: 'read' },
    { name: 'incomplete never replaces complete', old: full('queued'), next: empty('read'), replaces: true, complete: true, status: 'read' },
    { name: 'a replacing payload is taken', old: empty('queued'), next: empty('delivered'), replaces: true, complete: false, status: 'delivered' },
    { name: 'otherwise the old one stays', old: full('read'), next: full('queued'), replaces: false, complete: true, status: 'read' },
  ])('$name', ({ old, next, replaces, complete, status }) => {
    const kept = mergeMessage(old, next, replaces);
    expect([kept.attachments[0]!.blob.size === 1, kept.status]).toEqual([complete, status]);
  });
});
