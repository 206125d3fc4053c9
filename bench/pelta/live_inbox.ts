// One live "inbox" message applied to a conversation list of 1,000: the time from the
// frame to the published snapshot that lists the new message first. The service and the
// node are in-memory stand-ins, so the figure is the engine's own work.
// Run: npx tsx bench/pelta/live_inbox.ts [rounds]
import { PeltaEngine } from '../../frontend/pelta/engine.ts';
import { FakeGateway, FakeNodes, FakePublicStorage } from '../../frontend/pelta/fakes.ts';
import type { LiveSocket } from '../../frontend/pelta/liveConnection.ts';
import { MemoryPeltaStore } from '../../frontend/pelta/memoryStore.ts';
import { PeltaTransport } from '../../frontend/pelta/transport.ts';
import { BrowserChatArchive } from '../../frontend/pelta/chatArchive.ts';

const rounds = Number(process.argv[2] ?? 20);
const OWNER = 'owner';

class Socket implements LiveSocket {
  onopen: ((e: unknown) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  send() {}
  close() {}
}

const api = new FakeGateway();
api.conversations = Array.from({ length: 1_000 }, (_, i) => ({
  user: { id: `peer-${i}`, online: false, username: `peer_${i}` },
  lastMessage: { id: `last-${i}`, mine: false, preview: 'earlier', sentAt: 1_000_000 - i },
}));
const nodes = new FakeNodes();
const socket = new Socket();
const engine = new PeltaEngine({
  api,
  transport: new PeltaTransport(api, nodes, new FakePublicStorage()),
  local: new MemoryPeltaStore(),
  loadNodes: async () => [],
  loadPublicStorage: async () => null,
  openLiveSocket: () => socket,
  fileArchive: new BrowserChatArchive(),
});

engine.configure(OWNER);
engine.enter();
await engine.refresh();
socket.onopen?.({});
await new Promise((r) => setTimeout(r, 10));

const times: number[] = [];
for (let round = 0; round < rounds; round += 1) {
  const id = `msg-${round}`;
  const peer = `peer-${500 + round}`;
  nodes.node('node-1').envelopes.set(id, { attachments: [], body: `new ${round}`, id, recipient: 'owner' });
  api.inboxPages.push({
    deliveries: [{ id, nodeId: 'node-1', storage: 'private', sender: { id: peer, username: `peer_${500 + round}` }, recipient: { id: OWNER, username: 'owner' }, createdAt: 2_000_000 + round, status: 'queued' }],
    deletions: [],
    conversationDeletions: [],
    nextCursor: null,
  });
  const started = performance.now();
  const seen = new Promise<void>((resolve) => {
    const check = () => {
      const first = engine.snapshot.conversations[0];
      if (first?.lastMessage?.id === id) {

        resolve();
      } else setImmediate(check);
    };
    check();
  });
  socket.onmessage?.({ data: JSON.stringify({ type: 'inbox', messageId: id }) });
  await seen;
  times.push(performance.now() - started);
  await new Promise((r) => setTimeout(r, 5));
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)]!;
console.log(`live inbox on 1,000 conversations: median ${median.toFixed(2)} ms, best ${times[0]!.toFixed(2)} ms over ${rounds} rounds`);
engine.reset();
process.exit(0);
