// Room chat and calls in Debian's Chromium with fake capture devices: three users in three
// browser contexts, each on a test-only page built of the real room clients and voice
// session, against the double's /api and the node host of the space's private tier.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { PEER_STALE_MS, removePeer, sarnetRoomState } from '../../service-double/src/routes/sarnetRooms.ts';
import { launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'build/e2e-voice');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) {
  throw new Error('Build the test page first: npx vite build --config tests/e2e/voice/vite.config.ts');
}

/** Runs a script in the page; `ARGS` holds the arguments and `T` the page's test handle. */
async function inPage<T>(page: Page, script: string, args: unknown = null): Promise<T> {
  return page.evaluate(`(async () => { const ARGS = ${JSON.stringify(args)}; const T = window.voiceTest; ${script} })()`) as Promise<T>;
}

/** Waits in the page until the expression (over `T` and `ARGS`) is true. */
async function until(page: Page, expression: string, args: unknown = null, timeout = 15_000): Promise<void> {
  await page.waitForFunction(
    `(() => { const ARGS = ${JSON.stringify(args)}; const T = window.voiceTest; return ${expression}; })()`,
    null,
    { timeout, polling: 50 },
  );
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const users = ['ana', 'ben', 'cy'].map((name) => double.state.createUser(`${name}_voice`, 'p'.repeat(43)));
const [ana, ben, cy] = users as [(typeof users)[0], (typeof users)[0], (typeof users)[0]];
const node = nodeState(double.state).add(ana, { deviceName: 'Room host' });
await nodeHosts(double.state).start(node.id, ['lan']);
const spaceId = randomUUID();
const roomId = randomUUID();
sarnetState(double.state).spaces.set(spaceId, {
  id: spaceId,
  name: 'Call club',
  description: '',
  ownerId: ana.id,
  memberIds: users.map((u) => u.id),
  rooms: [{ id: roomId, name: 'general' }],
  invites: [],
  tiers: [{ id: randomUUID(), kind: 'private', nodeId: node.id, limitBytes: 1_000_000, usedBytes: 0 }],
});
const rooms = sarnetRoomState(double.state);
const room = rooms.room(node.id, spaceId, roomId);

const browser = await launchChromium([
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
  '--auto-select-desktop-capture-source=Entire screen',
]);

async function openPage(user: (typeof users)[0]): Promise<Page> {
  const session = double.state.createSession(user, 'Chromium', true);
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error (${user.username}): ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') console.log(`console (${user.username}): ${m.text()} ${m.location().url}`); });
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  return page;
}

const ids = { spaceId, roomId };
const allConnected = (n: number) =>
  `T.session.snapshot.phase === 'connected' && T.session.snapshot.participants.length === ${n} && T.session.snapshot.participants.every((p) => p.local || p.connection === 'connected')`;

let failed = false;
try {
  const [pa, pb, pc] = [await openPage(ana), await openPage(ben), await openPage(cy)];

  await check('chat messages go both ways over the node, and text stays text', async () => {
    const posted = await inPage<{ author: string; body: string }>(pa, 'return T.messages.createMessage(ARGS.spaceId, ARGS.roomId, "Hello <b>ben</b>");', ids);
    assert.deepEqual([posted.author, posted.body], ['ana_voice', 'Hello <b>ben</b>']);
    await inPage(pb, 'return T.messages.createMessage(ARGS.spaceId, ARGS.roomId, "Hi ana");', ids);
    const seen = await inPage<{ messages: { author: string; body: string }[] }>(pa, 'return T.messages.listMessages(ARGS.spaceId, ARGS.roomId, null, 10);', ids);
    assert.deepEqual(seen.messages.map((m) => `${m.author}: ${m.body}`), ['ben_voice: Hi ana', 'ana_voice: Hello <b>ben</b>']);
    const refused = await inPage<string>(pb, `
      const page = await T.messages.listMessages(ARGS.spaceId, ARGS.roomId, '', 80);
      const own = page.messages.find((m) => m.author === 'ana_voice');
      return T.messages.deleteMessage(ARGS.spaceId, ARGS.roomId, own.id).then(() => 'deleted', (e) => e.message);`, ids);
    assert.equal(refused, 'Room messages could not reach their Dovrin. Only the author or the space owner can delete this message.');
    await inPage(pa, `
      const page = await T.messages.listMessages(ARGS.spaceId, ARGS.roomId, null, 10);
      await T.messages.deleteMessage(ARGS.spaceId, ARGS.roomId, page.messages[0].id);`, ids);
    assert.deepEqual(room.messages.map((m) => m.body), ['Hello <b>ben</b>']);
  });

  await step('three users join one call, two of them in the same poll, and every pair connects', async () => {
    assert.equal(await inPage(pa, 'return T.session.join(ARGS.spaceId, ARGS.roomId);', ids), true);
    const both = await Promise.all([pb, pc].map((p) => inPage(p, 'return T.session.join(ARGS.spaceId, ARGS.roomId);', ids)));
    assert.deepEqual(both, [true, true]);
    for (const page of [pa, pb, pc]) await until(page, allConnected(3), null, 20_000);
    // One connection per pair: nobody holds a second link to the same peer.
    for (const page of [pa, pb, pc]) {
      assert.equal(await inPage(page, "return T.connections.filter((c) => c.connectionState !== 'closed').length;"), 2);
    }
    const names = await inPage<string[]>(pb, 'return T.session.snapshot.participants.map((p) => p.username);');
    assert.deepEqual(names, ['ben_voice', 'ana_voice', 'cy_voice']);
  });

  await check('audio flows and the remote beeps light the speaking flags', async () => {
    const first = await inPage<number>(pa, 'return T.inboundAudioBytes();');
    await pa.waitForTimeout(1000);
    assert.ok((await inPage<number>(pa, 'return T.inboundAudioBytes();')) > first + 1000);
    await until(pa, "T.states.some((s) => s.participants.some((p) => !p.local && p.speaking))");
  });

  await check('a muted user stops lighting the others', async () => {
    await inPage(pb, 'T.session.toggleMute();');
    await pa.waitForTimeout(600);
    await inPage(pa, 'T.mark = T.states.length;');
    await pa.waitForTimeout(2500);
    const lit = await inPage<boolean>(pa, `
      const ben = (s) => s.participants.find((p) => p.username === 'ben_voice');
      return T.states.slice(T.mark).some((s) => ben(s)?.speaking) || ben(T.session.snapshot).speaking;`);
    assert.equal(lit, false);
    await inPage(pb, 'T.session.toggleMute();');
  });

  await check('a camera turned on at one peer shows a live video track at the others', async () => {
    await inPage(pa, 'await T.session.toggleCamera();');
    assert.equal(await inPage(pa, 'return T.session.snapshot.cameraOn;'), true);
    const live = "T.session.snapshot.participants.find((p) => p.username === 'ana_voice')?.streams.some((s) => s.getVideoTracks().some((t) => t.readyState === 'live'))";
    await until(pb, live);
    await until(pc, live);
  });

  await check('a screen share started by a real click reaches the others capped, and stops once from its track', async () => {
    await pc.click('#share');
    await until(pc, 'T.session.snapshot.screenOn');
    await until(pc, "T.screenSenderParameters().length === 2 && T.screenSenderParameters().every((p) => p.encodings[0]?.maxBitrate === 12000000)");
    const parameters = await inPage<{ degradationPreference?: string; encodings: { maxBitrate?: number; maxFramerate?: number }[] }[]>(pc, 'return T.screenSenderParameters();');
    for (const p of parameters) {
      assert.equal(p.degradationPreference, 'maintain-resolution');
      assert.equal(p.encodings[0]!.maxFramerate, 30);
    }
    const displaying = "T.session.snapshot.participants.find((p) => p.username === 'cy_voice')?.streams.some((s) => s.getVideoTracks().some((t) => t.readyState === 'live' && t.muted === false))";
    await until(pa, displaying);
    const stops = await inPage<number>(pc, `
      const before = T.states.length;
      const screen = T.session.snapshot.participants[0].streams.find((s) => s.getVideoTracks()[0]?.getSettings().displaySurface);
      const track = screen.getVideoTracks()[0];
      track.stop();
      track.dispatchEvent(new Event('ended'));
      track.dispatchEvent(new Event('ended'));
      return T.states.slice(before).filter((s) => !s.screenOn).length;`);
    assert.equal(stops, 1);
    assert.equal(await inPage(pc, 'return T.screenSenderParameters().length;'), 0);
  });

  await check('switching to "Fake Audio Input 2" mid-call keeps the call', async () => {
    const switched = await inPage<{ phase: string; error: string | null }>(pb, `
      const devices = await navigator.mediaDevices.enumerateDevices();
      const second = devices.find((d) => d.kind === 'audioinput' && d.label === 'Fake Audio Input 2');
      await T.session.configure({ microphoneId: second.deviceId, microphoneVolume: 100, speakerId: '', speakerVolume: 100 });
      return { phase: T.session.snapshot.phase, error: T.session.snapshot.error };`);
    assert.deepEqual(switched, { phase: 'connected', error: null });
    const first = await inPage<number>(pa, 'return T.inboundAudioBytes();');
    await pa.waitForTimeout(1000);
    assert.ok((await inPage<number>(pa, 'return T.inboundAudioBytes();')) > first + 1000);
    await until(pa, allConnected(3));
  });

  await check('a join whose reply is lost is followed by a leave, and leaves no ghost in the others’ rosters', async () => {
    await inPage(pc, 'await T.session.leave();');
    await until(pa, allConnected(2));
    // Long enough that only the client's own leave can clear the ghost within this check.
    rooms.staleMs = 60_000;
    rooms.loseJoinReplies = 1;
    const joined = await inPage<{ ok: boolean; phase: string }>(pc, `
      const ok = await T.session.join(ARGS.spaceId, ARGS.roomId);
      return { ok, phase: T.session.snapshot.phase };`, ids);
    assert.deepEqual(joined, { ok: false, phase: 'error' });
    const deadline = Date.now() + 5000;
    while ([...room.peers.values()].some((p) => p.userId === cy.id) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual([...room.peers.values()].map((p) => p.username).sort(), ['ana_voice', 'ben_voice']);
    await pa.waitForTimeout(1000);
    assert.deepEqual(await inPage(pa, 'return T.session.snapshot.participants.map((p) => p.username);'), ['ana_voice', 'ben_voice']);
    rooms.staleMs = PEER_STALE_MS;
  });

  await check('leaving tells the node, and the others drop the link', async () => {
    await inPage(pb, 'await T.session.leave();');
    await until(pa, allConnected(1));
    assert.deepEqual([...room.peers.values()].map((p) => p.username), ['ana_voice']);
  });

  /** Whether `page` has received more audio within a second. */
  const audioFlows = async (page: Page) => {
    const first = await inPage<number>(page, 'return T.inboundAudioBytes();');
    await page.waitForTimeout(1000);
    return (await inPage<number>(page, 'return T.inboundAudioBytes();')) > first + 1000;
  };

  await check('two users whose offers cross at join settle it, the first answer lost: the impolite one sends its offer again, the polite one answers it, and both connect', async () => {
    await inPage(pa, 'await T.session.leave();');
    // A node slow to pass signals on: each has offered before either sees the other's offer.
    rooms.holdSignals = true;
    const dropped = rooms.droppedAnswers;
    rooms.dropAnswers = 1;
    try {
      for (const page of [pa, pb]) assert.equal(await inPage(page, 'return T.session.join(ARGS.spaceId, ARGS.roomId);', ids), true);
      const offering = () => new Set(room.signals.filter((s) => s.type === 'offer').map((s) => s.fromPeerId)).size;
      const deadline = Date.now() + 10_000;
      while (offering() < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(offering(), 2, 'both peers offered while the node held the signals');
    } finally {
      rooms.holdSignals = false;
    }
    for (const page of [pa, pb]) await until(page, allConnected(2), null, 20_000);
    assert.equal(rooms.droppedAnswers, dropped + 1);
    const answers = room.signals.filter((s) => s.type === 'answer');
    assert.equal(new Set(answers.map((s) => s.fromPeerId)).size, 1, 'only the polite peer answered');
    // The impolite peer's first offer went out again, though Chromium had added its candidates to it.
    const impolite = room.signals.find((s) => s.type === 'offer' && s.fromPeerId !== answers[0]!.fromPeerId)!.fromPeerId;
    assert.ok(room.signals.filter((s) => s.type === 'offer' && s.fromPeerId === impolite).length >= 2);
    assert.ok(await audioFlows(pa), 'audio flows once the glare is settled');
    assert.ok(await audioFlows(pb), 'audio flows both ways');
  });

  await check('an answer the node loses is made up for by the offer sent again: a camera started then still arrives', async () => {
    const dropped = rooms.droppedAnswers;
    const offersBefore = room.signals.length;
    rooms.dropAnswers = 1;
    await inPage(pb, 'await T.session.toggleCamera();');
    const live = "T.session.snapshot.participants.find((p) => p.username === 'ben_voice')?.streams.some((s) => s.getVideoTracks().some((t) => t.readyState === 'live' && t.muted === false))";
    await until(pa, live, null, 20_000);
    assert.equal(rooms.droppedAnswers, dropped + 1);
    // The camera's offer went out again as it stood (a slow answer can see a second copy), and
    // a copy was answered.
    const offers = room.signals.slice(offersBefore).filter((s) => s.type === 'offer');
    assert.ok(offers.length >= 2, `the offer was sent again (${offers.length} sent)`);
    assert.ok(offers.every((s) => s.payload === offers[0]!.payload), 'every copy is the offer as it stood');
    for (const page of [pa, pb]) await until(page, allConnected(2));
    assert.ok(await audioFlows(pa), 'audio flows after the lost answer');
  });

  await check('a user the node lost for a while comes back: the other, who saw it go, offers a new connection, and it replaces the old link', async () => {
    const lost = [...room.peers.values()].find((p) => p.userId === ben.id)!.peerId;
    // The node keeps losing ben until ana's roster has lost it too; ben's own syncs fail and it
    // joins again each time with the same peer id, so its roster never loses ana.
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline) {
      removePeer(room, lost);
      if (await inPage<boolean>(pa, 'return T.session.snapshot.participants.length === 1;')) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(await inPage(pa, 'return T.session.snapshot.participants.length;'), 1, 'ana saw ben go');
    for (const page of [pa, pb]) await until(page, allConnected(2), null, 20_000);
    assert.equal(await inPage(pb, "return T.connections.filter((c) => c.connectionState !== 'closed').length;"), 1);
    assert.ok(await audioFlows(pa), 'ana hears ben again');
    assert.ok(await audioFlows(pb), 'ben hears ana again');
  });

} catch (failure) {
  failed = true;
  console.log(failure);
} finally {
  await browser.close();
  await double.close();
}
const failures = failedSteps();
console.log(`${failed ? 'stopped early; ' : ''}${failures} failed`);
process.exit(failed || failures > 0 ? 1 : 0);
