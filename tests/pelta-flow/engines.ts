// Two Pelta engines talking through the in-process service double and its storage-node
// hosts: one with the desktop gateways over the command probe (whose archive writes real
// chat files), one with the browser gateways over fetch with its session cookie. Both keep
// messages in the in-memory store, reach the nodes with the page's node client and the
// service's live socket with the ws client.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import { filesUnder } from '../filesUnder.ts';
import { fetch_json, type RequestOptions } from '../../frontend/lib/transport/browser.ts';
import { DesktopChatArchive, BrowserChatArchive } from '../../frontend/pelta/chatArchive.ts';
import { PeltaEngine } from '../../frontend/pelta/engine.ts';
import { BrowserDovrinGateway, DesktopDovrinGateway, type DovrinGateway } from '../../frontend/dovrin/DovrinGateway.ts';
import { publicStorageOf } from '../../frontend/pelta/PeltaController.ts';
import { peltaNodeAccess } from '../../frontend/pelta/nodeClient.ts';
import { PeltaBrowserGateway, PeltaDesktopGateway, type PeltaGateway } from '../../frontend/pelta/gateway.ts';
import type { LiveSocket } from '../../frontend/pelta/liveConnection.ts';
import { MemoryPeltaStore } from '../../frontend/pelta/memoryStore.ts';
import { PeltaTransport } from '../../frontend/pelta/transport.ts';
import type { PeltaUser } from '../../frontend/pelta/types.ts';
import { Probe, startDouble } from '../../service-double/testing/probe.ts';
import { peltaState } from '../../service-double/src/routes/pelta.ts';
import { peltaLive } from '../../service-double/src/routes/pelta-live.ts';
import { storeEnvelope } from '../../service-double/src/routes/pelta-envelopes.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { failedSteps, check } from '../steps.ts';

const PASSWORD = 'correct horse 7';


async function until(what: string, check: () => boolean | Promise<boolean>, timeoutMs = 5_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`Timed out waiting for ${what}.`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const double = await startDouble();
const probe = new Probe(double);
const openLiveSocket = (url: string) => new WebSocket(url) as unknown as LiveSocket;

// The desktop side: commands through the probe, as the shell's channel would carry them.
const invoke = async <T>(name: string, args?: Record<string, unknown> | Uint8Array, options?: { headers?: Record<string, string> }): Promise<T> => {
  const answer = args instanceof Uint8Array ? await probe.callRaw(name, args, options?.headers ?? {}) : await probe.call(name, args ?? {});
  if (answer.error !== undefined) throw answer.error;
  if (answer.probeError !== undefined) throw new Error(answer.probeError);
  return answer.ok as T;
};
await probe.ok('auth_register', { username: 'dana', password: PASSWORD });
const dana = double.state.userByName('dana')!;

// The browser side: a cookie session, as the browser sign-in leaves it.
const bea = double.state.createUser('bea', 'x'.repeat(43));
let beaSession = double.state.createSession(bea, 'Chromium', true);
const beaFetch = (path: string, init: RequestOptions, fallback: string) =>
  fetch_json(`${double.url}${path}`, { ...init, headers: { ...(init.headers ?? {}), cookie: `quorlen_session=${beaSession.token}` } }, fallback);

// A public node of a third user, which the feed (and so everyone) may reach, and a private
// node of dana's own.
const hostOwner = double.state.createUser('hostowner', 'h'.repeat(43));
const publicNode = nodeState(double.state).add(hostOwner, { deviceName: 'Public box' });
const publicHost = await nodeHosts(double.state).start(publicNode.id, ['lan']);
strellState(double.state).feedNodeIds.push(publicNode.id);
strellState(double.state).publicNodes = [{ nodeId: publicNode.id, availableBytes: 1 << 30 }];
const danaNode = nodeState(double.state).add(dana, { deviceName: 'Dana box' });
const danaHost = await nodeHosts(double.state).start(danaNode.id, ['lan']);
const DANA_NODE = danaNode.id;

function engine(api: PeltaGateway, dovrin: DovrinGateway, desktop: boolean, revoked: string[]) {
  const local = new MemoryPeltaStore();
  const publicStorage = publicStorageOf(dovrin);
  const e = new PeltaEngine({
    api,
    transport: new PeltaTransport(api, peltaNodeAccess(dovrin), publicStorage),
    local,
    loadNodes: () => dovrin.listNodes(),
    loadPublicStorage: () => publicStorage.publicStorage(),
    openLiveSocket,
    fileArchive: desktop ? new DesktopChatArchive(invoke) : new BrowserChatArchive(),
    onSessionRevoked: () => revoked.push('revoked'),
  });
  return { engine: e, local };
}

const danaRevoked: string[] = [];
const beaRevoked: string[] = [];
const D = engine(new PeltaDesktopGateway(invoke), new DesktopDovrinGateway(invoke), true, danaRevoked);
const B = engine(new PeltaBrowserGateway(beaFetch), new BrowserDovrinGateway(beaFetch as never), false, beaRevoked);
const live = peltaLive(double.state);
const pelta = peltaState(double.state);

try {
  await check('both engines start and reach the live socket', async () => {
    for (const [side, user] of [[D, dana], [B, bea]] as const) {
      side.engine.configure(user.id);
      side.engine.enter();
    }
    await until('two live sockets', () => live.connected(dana.id) === 1 && live.connected(bea.id) === 1);
    await until('both lists loaded', () => D.engine.snapshot.phase === 'ready' && B.engine.snapshot.phase === 'ready');
    assert.equal(D.engine.snapshot.selectedNodeId, 'public');
  });

  let beaUser: PeltaUser;
  let textId = '';
  await check('a text arrives through the live socket and is acknowledged', async () => {
    D.engine.setSearch('be');
    await until('the search', () => D.engine.snapshot.searchPhase === 'ready');
    beaUser = D.engine.snapshot.searchResults.find((u) => u.username === 'bea')!;
    assert.ok(beaUser, 'bea is found');
    await D.engine.openConversation(beaUser);
    const inboxCallsBefore = double.requestsTo('/api/pelta/inbox').length;
    D.engine.setDraft('Hello <b>bea</b>');
    D.engine.send();
    textId = D.engine.snapshot.messages.at(-1)!.id;
    await until('the text at bea', async () => (await B.local.get(bea.id, textId)) !== null);
    assert.equal((await B.local.get(bea.id, textId))!.body, 'Hello <b>bea</b>');
    await until('the acknowledgement', () => pelta.messages.get(textId)?.acknowledged === true);
    assert.ok(double.requestsTo('/api/pelta/inbox').length - inboxCallsBefore <= 2, 'one synchronisation, no poll');
    assert.equal(B.engine.snapshot.conversations[0]?.lastMessage?.preview, 'Hello <b>bea</b>');
    await until('"delivered" at dana', async () => (await D.local.get(dana.id, textId))?.status === 'delivered');
    assert.equal(publicHost.items.public.get(textId)?.kind, 'pelta-envelope');
  });

  let fileMessageId = '';
  await check('a file arrives whole, and the desktop side keeps it as a chat file', async () => {
    const bytes = new Uint8Array(70_000).map((_, i) => i % 251);
    D.engine.addFiles([new File([bytes], 'notes <1>.bin', { type: 'application/octet-stream' })]);
    D.engine.send();
    fileMessageId = D.engine.snapshot.messages.at(-1)!.id;
    await until('the file at bea', async () => (await B.local.get(bea.id, fileMessageId))?.attachments[0]?.blob.size === 70_000);
    await until('the acknowledgement', () => pelta.messages.get(fileMessageId)?.acknowledged === true);
    const received = new Uint8Array(await (await B.local.get(bea.id, fileMessageId))!.attachments[0]!.blob.arrayBuffer());
    assert.deepEqual(received, bytes);
    const folder = join(probe.home, 'Documents', 'Quorlen', 'Pelta');
    // The finished file, not the partial one beside it while chunks arrive.
    const finished = () => filesUnder(folder).find((f) => f.includes('__quorlen_') && !f.endsWith('.part'));
    await until('the chat file', () => finished() !== undefined, 5_000);
    const file = finished()!;
    assert.ok(file.includes(`bea__${bea.id}`), file);
    assert.deepEqual(new Uint8Array(readFileSync(file)), bytes);
  });

  await check('read marks turn the sender\'s status to "read"', async () => {
    await B.engine.openConversation({ id: dana.id, username: 'dana', online: true });
    await until('"read" at dana', async () => (await D.local.get(dana.id, textId))?.status === 'read');
    await until('"read" in dana\'s view', () => D.engine.snapshot.messages.find((m) => m.id === textId)?.status === 'read');
  });

  await check('a deletion removes the message on both sides', async () => {
    await D.engine.deleteMessage(textId);
    assert.equal(await D.local.get(dana.id, textId), null);
    await until('gone at bea', async () => (await B.local.get(bea.id, textId)) === null);
    await until('gone from bea\'s view', () => !B.engine.snapshot.messages.some((m) => m.id === textId));
    await until('the deletion acknowledged', () => (pelta.deletions.get(bea.id) ?? []).length === 0);
  });

  await check('a smaller transit window evicts the envelope and its files from the node', async () => {
    await D.engine.saveStorage(DANA_NODE, 1_000_000);
    assert.equal(D.engine.snapshot.selectedNodeId, DANA_NODE);
    D.engine.addFiles([new File(['private bytes'], 'private.txt', { type: 'text/plain' })]);
    D.engine.setDraft('on my own node');
    D.engine.send();
    const id = D.engine.snapshot.messages.at(-1)!.id;
    await until('stored on dana\'s node', async () => (await D.local.get(dana.id, id))?.status !== undefined && !D.engine.snapshot.sending);
    const kinds = () => [...danaHost.items.private.values()].map((i) => i.kind).sort();
    assert.deepEqual(kinds(), ['file', 'pelta-envelope']);
    await D.engine.saveStorage(DANA_NODE, 10);
    await until('the node emptied', () => kinds().length === 0);
    await until('the cleanup confirmed', () => (pelta.evicted.get(dana.id) ?? []).length === 0);
  });

  await check('ending a session sends "session-revoked" to its socket', async () => {
    double.state.sessions.delete(beaSession.token);
    await until('the engine told the frame', () => beaRevoked.length === 1);
    assert.equal(danaRevoked.length, 0);
    beaSession = double.state.createSession(bea, 'Chromium', true);
  });

  await check('benchmark: an inbox synchronisation of 500 text deliveries', async () => {
    B.engine.configure(null);
    const seeded: string[] = [];
    for (let i = 0; i < 500; i += 1) {
      const id = `0190f2a8-1b2c-7d3e-8f40-${String(i).padStart(12, '0')}`;
      storeEnvelope(publicHost, 'public', id, { attachments: [], body: `bulk ${i}`, id, recipient: 'bea' });
      pelta.messages.set(id, { id, seq: ++pelta.seq, senderId: dana.id, recipientId: bea.id, nodeId: publicNode.id, preview: `bulk ${i}`, sizeBytes: 6, storage: 'public', createdAt: Date.now(), acknowledged: false, readAt: null, stacked: false });
      seeded.push(id);
    }
    double.clearRequests();
    const started = performance.now();
    B.engine.configure(bea.id);
    await B.engine.refresh();
    await until('all stored', async () => (await Promise.all(seeded.map((id) => B.local.get(bea.id, id)))).every(Boolean), 30_000);
    await until('all acknowledged', () => seeded.every((id) => pelta.messages.get(id)!.acknowledged), 30_000);
    const ms = performance.now() - started;
    const requests = double.requestsTo('/api/pelta/').length;
    const nodeRequests = nodeHosts(double.state).requestsTo(publicNode.id, '/v1/spaces/public/pelta/').length;
    console.log(`     500 deliveries in ${ms.toFixed(0)} ms, ${(requests / 500).toFixed(2)} service and ${(nodeRequests / 500).toFixed(2)} node requests per delivery`);
  });
} finally {
  for (const side of [D, B]) side.engine.reset();
  await probe.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
process.exit(0);
