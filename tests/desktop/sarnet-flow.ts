// The spaces area in the real client through WebDriver, against its own service double: a
// space created on the user's node through the native commands, its room's composer and
// settings, a message sent to the room's node, and "Join voice" entering the call through the
// shell's peer connections (the desktop's WebKit has none of its own).
//   sarnet-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { sarnetRoomState } from '../../service-double/src/routes/sarnetRooms.ts';
import { launchChromium } from '../e2e/chromium.ts';
import { MonitorRecording, SINK, addSink, captures, playbackStreams } from './audioServer.ts';
import { click, control, findControls, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register } from './frame.ts';
import { type Rect, blank_points, png_pixels } from './pngPixels.ts';
import { VOICE_GUEST_SWITCHES, openVoiceGuest } from './voiceGuest.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: sarnet-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_spaces', password: 'desktop pass 3' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-sarnet',
  // The browser user's page: the real room clients and voice session (tests/e2e/voice).
  staticDir: resolve(root, 'build/e2e-voice'),
});
const double = desktop.double;
const nodes = nodeState(double.state);
const spaces = sarnetState(double.state);
const hosts = nodeHosts(double.state);

/** Presses the room's join button: once the room has seen the guest in voice it reads "Join 1 in voice". */
async function pressJoin(driver: WebDriver): Promise<void> {
  const join = await driver.wait(async () => {
    for (const name of ['Join voice', 'Join 1 in voice']) {
      const found = await findControls(driver, 'button', name);
      if (found.length === 1) return found[0];
    }
    return undefined;
  }, 30_000, 'no single button named "Join voice" or "Join 1 in voice" appeared');
  await click(driver, join!);
  // Joining opens the microphone and the room's call on the node: on a loaded machine that can
  // take a while. Should it never end, the failure says what the page shows instead.
  try {
    await driver.wait(async () => (await findControls(driver, 'button', 'Leave voice')).length === 1, 60_000);
  } catch {
    await desktop.screenshot('desktop-sarnet-join-failed.png');
    const shown = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('[role=alert], [role=status], button')].map((e) => (e.textContent.trim() + ' ' + (e.title || '')).trim()).filter(Boolean);",
    );
    assert.fail(`"Leave voice" did not appear within 60 s of the join; the page shows: ${JSON.stringify(shown)}`);
  }
}

try {
  await step('a space is created on the user\'s node through the native commands', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username)!;
    const node = nodes.add(user, {
      deviceName: 'Desk node',
      online: true,
      spaces: { private: { quotaBytes: 8 * 1024 ** 3, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
    });
    await hosts.start(node.id, ['lan']);
    // The area's own heading is visually hidden; its empty state shows that it is open.
    await click(driver, await control(driver, 'radio', 'Sarnet'));
    await control(driver, 'heading', 'Your circles, in one place');
    // The rail and the empty state both offer "Create a Space"; the empty state's is the big one.
    await click(driver, await driver.findElement(By.css('.empty button.primary')));
    await control(driver, 'heading', 'Create a Space');
    await type(driver, await control(driver, 'textbox', 'Space name'), 'Desk circle');
    await click(driver, await driver.findElement(By.css(`input[value="${node.id}"]`)));
    await desktop.screenshot('desktop-sarnet-create.png');
    await (await control(driver, 'textbox', 'Space name')).sendKeys(Key.ENTER);
    await control(driver, 'heading', 'Desk circle');
    const created = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle');
    assert.ok(created, 'the service stored the space');
    assert.equal(created.tiers[0]!.nodeId, node.id);
    assert.ok(double.requestsTo('/api/sarnet/spaces').some((r) => r.method === 'POST'));
  });

  await step('a message typed with real keys goes to the room\'s node and shows as text', async () => {
    const driver = desktop.running();
    const box = await control(driver, 'textbox', 'Message #general');
    await box.sendKeys('hello <b>desk</b>', Key.ENTER);
    await until(driver, 'the message', async () =>
      (await driver.executeScript<string>("return document.querySelector('main').textContent")).includes('hello <b>desk</b>'),
    );
    await desktop.screenshot('desktop-sarnet-room.png');
  });

  await step('"Join voice" calls a Chromium user in the room: both connect, each hears the other\'s beeps, the desktop\'s speakers play Chromium\'s beeps until deafened and again after, a muted desktop is not heard, its camera is seen, a screen share goes each way and ends once, and leaving ends every capture, media socket and shell connection', async () => {
    const driver = desktop.running();
    const space = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle')!;
    const guest = double.state.createUser('ben_desk', 'p'.repeat(43));
    space.memberIds.push(guest.id);
    const ids = { spaceId: space.id, roomId: space.rooms[0]!.id };
    const browser = await launchChromium([...VOICE_GUEST_SWITCHES, '--auto-select-desktop-capture-source=Entire screen']);
    // What the desktop plays, from before the call starts (a late recording can miss blocks).
    const speakers = new MonitorRecording();
    try {
      const page = await openVoiceGuest(browser, double, guest);
      // When the guest's syncs went out and how each ended, should its peer go missing from the room.
      const guestSyncs: string[] = [];
      const started = Date.now();
      const syncNote = (what: string) => (r: { url(): string }) => {
        if (r.url().includes('/voice/sync') || r.url().includes('/voice/join')) guestSyncs.push(`${Date.now() - started} ${what} ${r.url().includes('/voice/join') ? 'join' : 'sync'}`);
      };
      page.on('request', syncNote('sent'));
      page.on('requestfinished', syncNote('done'));
      page.on('requestfailed', syncNote('failed'));
      const inPage = <T>(script: string) =>
        page.evaluate(`(async () => { const ARGS = ${JSON.stringify(ids)}; const T = window.voiceTest; ${script} })()`) as Promise<T>;
      assert.equal(await inPage('return T.session.join(ARGS.spaceId, ARGS.roomId);'), true);

      // What the call opens at the desktop (the page's captured tracks and its media sockets),
      // so leaving can be checked to end it all.
      await driver.executeScript(`
        const opened = { tracks: [], sockets: [], connections: new Set(), videoFrames: 0, changedFrames: 0, videoMessages: 0 };
        window.__callOpened = opened;
        opened.log = [];
        // Every error the call shows, however briefly (the next poll clears it).
        opened.errors = [];
        setInterval(() => {
          const text = document.querySelector('.call .error')?.textContent ?? '';
          if (text !== '' && opened.errors.at(-1) !== text) opened.errors.push(text);
        }, 50);
        window.__QUORLEN__.listen('voice_rtc', (e) => {
          if (typeof e?.connection !== 'string') return;
          opened.connections.add(e.connection);
          if (e.type !== 'icecandidate') opened.log.push([Math.round(performance.now()), e.type, e.signalingState ?? e.connectionState ?? e.track?.kind ?? e.track?.id ?? '']);
        });
        const devices = navigator.mediaDevices;
        const capture = devices.getUserMedia.bind(devices);
        devices.getUserMedia = async (constraints) => {
          const stream = await capture(constraints);
          opened.tracks.push(...stream.getTracks());
          return stream;
        };
        const display = devices.getDisplayMedia.bind(devices);
        opened.screens = [];
        devices.getDisplayMedia = async (constraints) => {
          const stream = await display(constraints);
          opened.tracks.push(...stream.getTracks());
          opened.screens.push(...stream.getVideoTracks());
          return stream;
        };
        const Socket = window.WebSocket;
        window.WebSocket = class extends Socket {
          constructor(...args) {
            super(...args);
            opened.sockets.push(this);
            // How many of the video frames the shell hands the page differ from the one before
            // on their socket. Video sockets carry the peer's VP8 frames; a socket is taken for
            // one once a key frame (its start code) comes on it.
            let video = false;
            let last = -1;
            this.addEventListener('message', (e) => {
              if (!(e.data instanceof ArrayBuffer) || e.data.byteLength < 10) return;
              const bytes = new Uint8Array(e.data);
              if (!video) video = (bytes[0] & 1) === 0 && bytes[3] === 0x9d && bytes[4] === 0x01 && bytes[5] === 0x2a;
              if (!video) return;
              opened.videoMessages += 1;
              let sample = bytes.length;
              for (let at = 0; at < bytes.length; at += 7) sample = (sample * 31 + bytes[at]) >>> 0;
              if (last !== -1 && sample !== last) opened.changedFrames += 1;
              last = sample;
            });
          }
        };
        // Remote video frames the page decoded and painted, whatever their track.
        const draw = CanvasRenderingContext2D.prototype.drawImage;
        CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
          if (typeof VideoFrame === 'function' && image instanceof VideoFrame) opened.videoFrames += 1;
          return draw.call(this, image, ...rest);
        };`);
      await pressJoin(driver);
      const leave = await control(driver, 'button', 'Leave voice');
      // The guest's own peer id (its participant comes first), once it is in the call.
      let guestPeer = '';
      // What each side holds of the negotiation, should a step not settle: every offer and
      // answer through the room with its origin line, and each side's descriptions.
      const origin = (sdp: string | undefined) => /^o=.*$/m.exec(sdp ?? '')?.[0] ?? '';
      const callLog = async (what: string) => {
        const room = [...sarnetRoomState(double.state).rooms.entries()].find(([key]) => key.endsWith(`:${ids.spaceId}:${ids.roomId}`))?.[1];
        console.log(`${what}, signals:`, JSON.stringify(room?.signals.filter((s) => s.type !== 'ice').map((s) => {
          const d = JSON.parse(s.payload) as { type?: string; sdp?: string };
          return [s.seq, s.fromPeerId === guestPeer ? 'guest' : 'desktop', d.type, origin(d.sdp), (d.sdp?.match(/^a=(sendrecv|sendonly|recvonly|inactive)$/gm) ?? []).join(' ')];
        })));
        // Who the room holds and how long since each synced: a peer that stops syncing is dropped.
        const now = Date.now();
        console.log(`${what}, guest's syncs (ms since its page):`, guestSyncs.slice(-24).join(', '));
        console.log(`${what}, peers:`, JSON.stringify([...(room?.peers.values() ?? [])].map((p) => [p.peerId === guestPeer ? 'guest' : p.peerId, p.username, now - p.lastSeenAt, p.syncedTo])));
        console.log(`${what}, guest:`, JSON.stringify(await inPage(`return { p: T.session.snapshot.participants.map((p) => [p.peerId, p.local, p.connection]), n: T.negotiation.filter((l) => !/candidate .* ok/.test(l)), e: T.states.map((s) => s.error).filter(Boolean), c: T.connections.map((c) => [c.signalingState, c.connectionState, (c.localDescription?.sdp.match(/^o=.*$/m) ?? [''])[0], (c.remoteDescription?.sdp.match(/^o=.*$/m) ?? [''])[0]]) };`)));
        console.log(`${what}, desktop:`, JSON.stringify(await driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const o = (d) => (d?.sdp?.match(/^o=.*$/m) ?? [''])[0];
          Promise.all([...window.__callOpened.connections].map((connection) => window.__QUORLEN__.invoke('voice_rtc_state', { connection })
            .then((s) => [connection, s.signalingState, s.connectionState, o(s.localDescription), o(s.remoteDescription)], (e) => [connection, String(e?.message ?? e)]))).then((states) =>
            done({ states, error: document.querySelector('.call .error')?.textContent ?? '', now: Math.round(performance.now()), errors: window.__callOpened.errors, log: window.__callOpened.log }));`)));
      };
      await page.waitForFunction(
        "(() => { const s = window.voiceTest.session.snapshot; return s.participants.length === 2 && s.participants.every((p) => p.local || p.connection === 'connected'); })()",
        null,
        { timeout: 30_000, polling: 100 },
      ).catch(async (failure: unknown) => {
        guestPeer = await inPage<string>('return T.session.snapshot.participants[0]?.peerId ?? "";');
        await callLog('the call not connected at the guest');
        throw failure;
      });
      guestPeer = await inPage<string>('return T.session.snapshot.participants[0].peerId;');
      // The desktop shows the guest connected (no state text) and, on Chromium's fake beeps, speaking.
      const card = `li.participant[data-peer="${guestPeer}"]`;
      await until(driver, 'the guest connected at the desktop', async () =>
        driver.executeScript<boolean>(`const c = document.querySelector('${card}'); return !!c && !/Connecting|Failed|Disconnected/.test(c.textContent);`),
      );
      await until(driver, 'the guest speaking at the desktop', async () =>
        driver.executeScript<boolean>(`return !!document.querySelector('${card}.speaking');`),
      ).catch(async (failure: unknown) => {
        await callLog('the guest not heard at the desktop');
        throw failure;
      });
      // Chromium's beeps come out of the desktop's speakers, none while deafened (once the
      // "deafen" call sound has ended) though the call sounds are, and again once undeafened. The sink reads exact
      // silence when nothing plays; a beep a second is far above the threshold.
      const HEARD = 0.003;
      const SILENT = 0.0005;
      // A call sound is a tenth of a second at a low level: its loudest 10 ms is above 0.01
      // (0.0001 when only the end of its envelope was played), against the exact silence of a
      // deafened call.
      const SOUND = 0.002;
      const heard = await speakers.level(2500);
      assert.ok(heard.samples > 0, 'the sink\'s monitor is recorded');
      assert.ok(heard.rms > HEARD, `the guest's beeps are heard at the desktop (RMS ${heard.rms.toFixed(5)})`);
      await click(driver, await control(driver, 'button', 'Deafen'));
      await control(driver, 'button', 'Undeafen');
      await page.waitForTimeout(600);
      const deafened = await speakers.level(2500);
      assert.ok(deafened.rms < SILENT, `nothing is heard while deafened (RMS ${deafened.rms.toFixed(5)})`);
      // While deafened the guest is silent, so what muting plays is its call sound alone.
      // Listened for until it plays: a busy machine may take seconds over the click and the
      // sound's start, and the sink hands its recording over in blocks.
      const pressed = Date.now();
      await click(driver, await control(driver, 'button', 'Mute'));
      await control(driver, 'button', 'Unmute');
      const sound = await speakers.heardSince(pressed, SOUND, 10_000);
      assert.ok(sound.loudest > SOUND, `the "mute" call sound is heard while deafened (loudest 10 ms RMS ${sound.loudest.toFixed(5)})`);
      await click(driver, await control(driver, 'button', 'Unmute'));
      await control(driver, 'button', 'Mute');
      // The playback may have gone quiet at the audio server while deafened; a busy machine
      // takes a few seconds to have it running again.
      const undeafened = Date.now();
      await click(driver, await control(driver, 'button', 'Undeafen'));
      await control(driver, 'button', 'Deafen');
      await page.waitForTimeout(600);
      const again = await speakers.levelAbove(HEARD, 2500);
      assert.ok(again.rms > HEARD, `the guest is heard again once undeafened (RMS ${again.rms.toFixed(5)}, ${Date.now() - undeafened} ms after)`);
      // The recording is a capture of its own on the audio server: ended before leaving checks them.
      speakers.stop();

      // The desktop's audio arrives in Chromium, and its mock microphone's tone lights its flag there.
      const before = await inPage<number>('return T.inboundAudioBytes();');
      await page.waitForTimeout(1000);
      assert.ok((await inPage<number>('return T.inboundAudioBytes();')) > before + 1000, 'Chromium receives the desktop\'s audio');
      await page.waitForFunction('window.voiceTest.states.some((s) => s.participants.some((p) => !p.local && p.speaking))', null, { timeout: 15_000, polling: 100 });
      await desktop.screenshot('desktop-sarnet-voice.png');

      // Muted at the desktop, its track sends silence: its flag stays off in Chromium.
      await click(driver, await control(driver, 'button', 'Mute'));
      await control(driver, 'button', 'Unmute');
      // What was said before the mute may still be in flight (a loaded machine holds up to a
      // second of it): the flag goes off first, then must stay off.
      await page.waitForFunction(
        '(() => { const d = window.voiceTest.session.snapshot.participants.find((p) => !p.local); return !!d && !d.speaking; })()',
        null,
        { timeout: 10_000, polling: 100 },
      );
      await page.waitForTimeout(600);
      await inPage('T.mark = T.states.length;');
      await page.waitForTimeout(2500);
      const lit = await inPage<boolean>(`
        const desk = (s) => s.participants.find((p) => !p.local);
        return T.states.slice(T.mark).some((s) => desk(s)?.speaking) || !!desk(T.session.snapshot)?.speaking;`);
      assert.equal(lit, false, 'a muted desktop lights no speaking flag');
      await click(driver, await control(driver, 'button', 'Unmute'));

      // Both cameras started at once (their offers cross): the desktop's reaches Chromium as
      // video, and Chromium's fake camera plays in the guest's camera tile at the desktop, its
      // frames advancing.
      const videoBefore = await inPage<number>('return T.inboundVideoBytes();');
      await Promise.all([click(driver, await control(driver, 'button', 'Start camera')), inPage('await T.session.toggleCamera();')]);
      await control(driver, 'button', 'Stop camera');
      // On two busy cores each camera's offer and answer have taken up to 20 s through the room,
      // the guest's first camera packets over 45 s (its fake camera starved), and a link lost
      // meanwhile is made again before they come.
      await page
        .waitForFunction(`window.voiceTest.inboundVideoBytes().then((n) => n > ${videoBefore} + 20000)`, null, { timeout: 60_000, polling: 250 })
        .catch(async (failure: unknown) => {
          await callLog('the desktop\'s camera not received in Chromium');
          throw failure;
        });
      // The desktop's camera stops before the guest's is looked for there: on two cores the
      // desktop encoding and showing its own camera leaves the guest's browser too little of the
      // machine to make its frames.
      await click(driver, await control(driver, 'button', 'Stop camera'));
      await control(driver, 'button', 'Start camera');
      const cameraTile = `${card} .tile[data-kind="Camera"] video`;
      await until(driver, 'the guest\'s camera in its tile at the desktop', async () =>
        driver.executeScript<boolean>(`const v = document.querySelector('${cameraTile}'); return !!v && v.videoWidth > 2;`),
      90_000).catch(async (failure: unknown) => {
        await callLog('the guest\'s camera not shown at the desktop');
        throw failure;
      });
      // The desktop paints ten of the guest's frames, five of them changed, however long a busy
      // machine makes that take: on two cores Chromium's fake camera itself has been seen to
      // make one frame in three seconds (printed with what Chromium sent, should it fail).
      const atDesktop = () =>
        driver.executeScript<{ painted: number; changed: number; messages: number }>(
          'const o = window.__callOpened; return { painted: o.videoFrames, changed: o.changedFrames, messages: o.videoMessages };',
        );
      const sentByChromium = () =>
        inPage<number>(`
          let sent = 0;
          for (const c of T.connections) for (const r of (await c.getStats()).values())
            if (r.type === 'outbound-rtp' && r.kind === 'video') sent += r.framesSent ?? 0;
          return sent;`);
      const [from, sentFrom, startedAt] = [await atDesktop(), await sentByChromium(), Date.now()];
      let now = from;
      while (Date.now() - startedAt < 60_000 && (now.painted - from.painted < 10 || now.changed - from.changed < 5)) {
        await page.waitForTimeout(250);
        now = await atDesktop();
      }
      const seconds = (Date.now() - startedAt) / 1000;
      const [painted, changed, sent] = [now.painted - from.painted, now.changed - from.changed, (await sentByChromium()) - sentFrom];
      const seen = `${painted} frames painted in ${seconds.toFixed(1)} s, ${now.messages - from.messages} reached the page, Chromium sent ${sent}`;
      if (painted < 10) {
        // What Chromium's sender did meanwhile, to tell a sender that stopped from frames lost on the way.
        console.log('Chromium\'s camera sender:', JSON.stringify(await inPage(`
          const out = [];
          for (const c of T.connections) for (const r of (await c.getStats()).values())
            if (r.type === 'outbound-rtp' && r.kind === 'video')
              out.push(['sent', r.framesEncoded, r.keyFramesEncoded, r.pliCount, r.firCount, r.nackCount, r.qualityLimitationReason, r.frameWidth, r.targetBitrate]);
            else if (r.type === 'media-source' && r.kind === 'video') out.push(['camera', r.frames, r.framesPerSecond, r.width]);
            else if (r.type === 'candidate-pair' && r.nominated) out.push(['link', r.availableOutgoingBitrate, r.currentRoundTripTime]);
          return out;`)));
      }
      assert.ok(painted >= 10, `Chromium's camera plays at the desktop (${seen})`);
      assert.ok(changed >= 5, `the guest's camera picture moves at the desktop (${changed} changed frames; ${seen})`);
      // The whole window, not only the playing tile: a compositor that draws only what changed
      // must keep the rest of the view it drew before.
      const shot = png_pixels(readFileSync(await desktop.screenshot('desktop-sarnet-camera.png')));
      const scale = shot.width / (await driver.executeScript<number>('return window.innerWidth;'));
      const videos = await driver.executeScript<Rect[]>(
        "return [...document.querySelectorAll('video')].map((v) => { const r = v.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });",
      );
      const blank = blank_points(shot, videos.map((r) => ({ x: r.x * scale, y: r.y * scale, width: r.width * scale, height: r.height * scale })));
      assert.equal(blank.length, 0, `the window around the playing camera is drawn (black or clear at ${JSON.stringify(blank.slice(0, 5))}…)`);
      await inPage('await T.session.toggleCamera();');
      await until(driver, 'the guest\'s camera tile gone at the desktop', async () =>
        driver.executeScript<boolean>(`return !document.querySelector('${cameraTile}');`),
      10_000).catch(async (failure: unknown) => {
        await callLog('the guest\'s camera tile stays at the desktop');
        throw failure;
      });

      // A screen share each way, at the 720p cap of the presentation settings: the mock screens
      // are 1920×1080, so what arrives is 1280×720. Each ends once, from its track, and leaves
      // no tile behind.
      await click(driver, await control(driver, 'button', 'Presentation settings'));
      await click(driver, await driver.findElement(By.css('[aria-label="Presentation settings"][role="dialog"] label:nth-of-type(2) option[value="720"]')));
      await click(driver, await control(driver, 'button', 'Presentation settings'));
      await click(driver, await control(driver, 'button', 'Share screen'));
      await control(driver, 'button', 'Stop sharing');
      const deskId = await inPage<string>('return T.session.snapshot.participants.find((p) => !p.local).peerId;');
      const showsVideo = (peer: string) =>
        `T.session.snapshot.participants.find((p) => p.peerId === '${peer}')?.streams.some((s) => s.getVideoTracks().some((t) => t.readyState === 'live' && !t.muted))`;
      await page
        .waitForFunction(`(() => { const T = window.voiceTest; return !!(${showsVideo(deskId)}); })()`, null, { timeout: 60_000, polling: 250 })
        .catch(async (failure: unknown) => {
          await callLog('the desktop\'s share not shown in Chromium');
          throw failure;
        });
      // The size and pace of what Chromium decodes: the share is the video whose frame count moves.
      const shareAtChromium = await inPage<{ width: number; height: number; frames: number }>(`
        const sample = async () => {
          const frames = new Map();
          for (const pc of T.connections) {
            if (pc.connectionState === 'closed') continue;
            (await pc.getStats()).forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'video') frames.set(r.id, { width: r.frameWidth ?? 0, height: r.frameHeight ?? 0, frames: r.framesDecoded ?? 0 }); });
          }
          return frames;
        };
        // A busy machine may take a few seconds over the share's first key frame: windows of
        // 1.5 s are sampled until one shows the share playing, for at most about 15 s.
        let best = { width: 0, height: 0, frames: 0 };
        for (let round = 0; round < 10 && best.frames < 5; round += 1) {
          const first = await sample();
          await new Promise((done) => setTimeout(done, 1500));
          best = { width: 0, height: 0, frames: 0 };
          for (const [id, now] of await sample()) {
            const frames = now.frames - (first.get(id)?.frames ?? 0);
            if (frames > best.frames) best = { ...now, frames };
          }
        }
        return best;`);
      assert.ok(shareAtChromium.frames >= 5, `the desktop's share plays in Chromium (${shareAtChromium.frames} frames in 1.5 s)`);
      assert.deepEqual([shareAtChromium.width, shareAtChromium.height], [1280, 720], 'the desktop\'s share arrives at its 720p cap');
      await desktop.screenshot('desktop-sarnet-share.png');
      // The capture's own end ("stop sharing" at the system), told twice: the share ends once.
      const deskEnds = await driver.executeAsyncScript<{ flips: number; error: string }>(`
        const done = arguments[arguments.length - 1];
        const track = window.__callOpened.screens.at(-1);
        const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Stop sharing');
        let flips = 0;
        new MutationObserver(() => { if (button.getAttribute('aria-label') === 'Share screen') flips += 1; }).observe(button, { attributes: true, attributeFilter: ['aria-label'] });
        track.stop();
        track.dispatchEvent(new Event('ended'));
        track.dispatchEvent(new Event('ended'));
        setTimeout(() => done({ flips, error: document.querySelector('.call .error')?.textContent ?? '' }), 1000);`);
      assert.deepEqual(deskEnds, { flips: 1, error: '' }, 'the desktop\'s share ends once');
      await control(driver, 'button', 'Share screen');
      await page.waitForFunction(`(() => { const T = window.voiceTest; return !(${showsVideo(deskId)}); })()`, null, { timeout: 10_000, polling: 250 });

      // Chromium shares at the same cap; the desktop shows the share in the guest's tile.
      await inPage("await T.session.configurePresentation({ fps: 30, resolution: 720 });");
      await page.click('#share');
      await page.waitForFunction('window.voiceTest.session.snapshot.screenOn', null, { timeout: 10_000, polling: 100 });
      const tile = `${card} .tile video`;
      // As long as the guest's camera may take (its offer and answer through the room).
      await until(driver, 'the guest\'s share in its tile at the desktop', async () =>
        driver.executeScript<boolean>(`const v = document.querySelector('${tile}'); return !!v && v.videoWidth > 2;`),
      90_000).catch(async (failure: unknown) => {
        await callLog('the guest\'s share not shown at the desktop');
        throw failure;
      });
      // A screen that does not change is sent a few frames a second: those the page decodes
      // and paints are counted over three seconds (the tile's own frame callback in this web view
      // reports a canvas capture once, however often it is painted).
      const shareAtDesktop = await driver.executeAsyncScript<{ width: number; height: number; arrived: number }>(`
        const done = arguments[arguments.length - 1];
        const before = window.__callOpened.videoFrames;
        setTimeout(() => {
          const video = document.querySelector('${tile}');
          done({ width: video?.videoWidth ?? 0, height: video?.videoHeight ?? 0, arrived: window.__callOpened.videoFrames - before });
        }, 3000);`);
      assert.ok(shareAtDesktop.arrived >= 3, `Chromium's share plays at the desktop (${shareAtDesktop.arrived} frames in 3 s)`);
      assert.deepEqual([shareAtDesktop.width, shareAtDesktop.height], [1280, 720], 'Chromium\'s share arrives at its 720p cap');
      await desktop.screenshot('desktop-sarnet-guest-share.png');
      const endGuestShare = () => inPage<number>(`
        const before = T.states.length;
        const track = T.session.snapshot.participants.find((p) => p.local).streams.flatMap((s) => s.getVideoTracks()).find((t) => t.getSettings().displaySurface);
        track.stop();
        track.dispatchEvent(new Event('ended'));
        track.dispatchEvent(new Event('ended'));
        return T.states.slice(before).filter((s) => !s.screenOn).length;`);
      assert.equal(await endGuestShare(), 1, 'Chromium\'s share ends once');
      // The share's end reaches the desktop: the guest's tile goes (it used to stay with its
      // last frame, the desktop having refused the offer that added the share).
      const guestTileGone = (what: string) =>
        until(driver, what, async () => driver.executeScript<boolean>(`return !document.querySelector('${tile}');`), 10_000).catch(
          async (failure: unknown) => {
            await callLog(`not so: ${what}`);
            throw failure;
          },
        );
      await guestTileGone('the guest\'s share tile gone at the desktop');

      // Each side shares a second time, after the m-lines of the first shares went inactive:
      // each share arrives and ends again.
      await click(driver, await control(driver, 'button', 'Share screen'));
      await control(driver, 'button', 'Stop sharing');
      await page
        .waitForFunction(`(() => { const T = window.voiceTest; return !!(${showsVideo(deskId)}); })()`, null, { timeout: 60_000, polling: 250 })
        .catch(async (failure: unknown) => {
          await callLog('the desktop\'s second share not shown in Chromium');
          throw failure;
        });
      await click(driver, await control(driver, 'button', 'Stop sharing'));
      await control(driver, 'button', 'Share screen');
      await page.waitForFunction(`(() => { const T = window.voiceTest; return !(${showsVideo(deskId)}); })()`, null, { timeout: 10_000, polling: 250 });
      await page.click('#share');
      await page.waitForFunction('window.voiceTest.session.snapshot.screenOn', null, { timeout: 10_000, polling: 100 });
      await until(driver, 'the guest\'s second share in its tile at the desktop', async () =>
        driver.executeScript<boolean>(`const v = document.querySelector('${tile}'); return !!v && v.videoWidth > 2;`),
      90_000).catch(async (failure: unknown) => {
        await callLog('the guest\'s second share not shown at the desktop');
        throw failure;
      });
      assert.equal(await endGuestShare(), 1, 'Chromium\'s second share ends once');
      await guestTileGone('the guest\'s second share tile gone at the desktop');
      assert.deepEqual(await driver.executeScript<string>('return document.querySelector(\'.call .error\')?.textContent ?? \'\';'), '', 'the shares leave no error at the desktop');

      await inPage('T.session.leave();');
      await click(driver, leave);
      await control(driver, 'button', 'Join voice');
      // Leaving ends every track the page captured and every media socket it opened.
      const opened = await driver.executeScript<{ tracks: string[]; sockets: number }>(
        'const o = window.__callOpened; return { tracks: o.tracks.map((t) => t.readyState), sockets: o.sockets.length };',
      );
      assert.ok(opened.tracks.length > 0 && opened.sockets > 0, 'the call opened captures and sockets');
      assert.deepEqual(opened.tracks.filter((state) => state !== 'ended'), [], 'every captured track ends on leaving');
      await until(driver, 'every media socket of the page closed', async () =>
        driver.executeScript<boolean>('return window.__callOpened.sockets.every((s) => s.readyState === WebSocket.CLOSED);'),
      3000);
      // The shell holds none of the call's connections: each one's state is refused.
      await until(driver, 'the shell holds none of the call\'s connections', async () => {
        const left = await driver.executeAsyncScript<string[]>(`
          const done = arguments[arguments.length - 1];
          const ids = [...window.__callOpened.connections];
          if (ids.length === 0) { done(['no connection was seen']); return; }
          Promise.all(ids.map((connection) => window.__QUORLEN__.invoke('voice_rtc_state', { connection })
            .then(() => connection, (e) => (/^There is no call connection/.test(String(e?.message ?? e)) ? null : connection + ': ' + (e?.message ?? e)))))
            .then((held) => done(held.filter((c) => c !== null)));`);
        return left.length === 0;
      }, 10_000);
      assert.deepEqual(captures(), [], 'the audio server has no capture open');
      await control(driver, 'textbox', 'Message #general');

      // Joined again with the offers crossing (the node holds signals until both have offered)
      // and the first answer lost, then the twelve-hour ICE refresh fired at once: the call
      // connects and stays connected, and audio goes on both ways.
      {
        const rooms = sarnetRoomState(double.state);
        const room = [...rooms.rooms.entries()].find(([key]) => key.endsWith(`:${ids.spaceId}:${ids.roomId}`))![1];
        // The refresh's timer is taken as the session sets it, to be fired by the test; the
        // shell's call events are kept for the log, should the pair not connect.
        await driver.executeScript(`
          const plain = window.setTimeout;
          window.__iceRefreshes = [];
          window.__rtcLog = [];
          window.__QUORLEN__.listen('voice_rtc', (e) => { if (e.type !== 'icecandidate') window.__rtcLog.push([e.connection, e.type, e.signalingState ?? e.connectionState ?? '']); });
          window.setTimeout = function (callback, delay, ...rest) {
            if (delay === 43200000) window.__iceRefreshes.push(callback);
            return plain.call(window, callback, delay, ...rest);
          };`);
        const dropped = rooms.droppedAnswers;
        rooms.holdSignals = true;
        rooms.dropAnswers = 1;
        try {
          // The guest's peer id sorts first, so the desktop is the side that yields.
          assert.equal(await inPage(`
            const random = crypto.randomUUID.bind(crypto);
            crypto.randomUUID = () => '00000000-0000-4000-8000-000000000000';
            try { return await T.session.join(ARGS.spaceId, ARGS.roomId); } finally { crypto.randomUUID = random; }`), true);
          await pressJoin(driver);
          await control(driver, 'button', 'Leave voice');
          const offering = () => new Set(room.signals.filter((s) => s.type === 'offer').map((s) => s.fromPeerId)).size;
          const deadline = Date.now() + 20_000;
          while (offering() < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
          assert.equal(offering(), 2, 'the desktop and the guest both offered before either saw the other\'s offer');
        } finally {
          rooms.holdSignals = false;
        }
        const bothConnected =
          "(() => { const s = window.voiceTest.session.snapshot; return s.participants.length === 2 && s.participants.every((p) => p.local || p.connection === 'connected'); })()";
        assert.equal(await inPage<string>('return T.session.snapshot.participants[0].peerId;'), '00000000-0000-4000-8000-000000000000');
        await page.waitForFunction(bothConnected, null, { timeout: 30_000, polling: 100 }).catch(async (failure: unknown) => {
          console.log('not connected after the glare, signals:', JSON.stringify(room.signals.filter((s) => s.type !== 'ice').map((s) => [s.seq, s.type, s.fromPeerId.slice(0, 6), JSON.parse(s.payload).type])));
          console.log('not connected after the glare, guest:', JSON.stringify(await inPage('return { s: T.session.snapshot.participants.map((p) => [p.peerId.slice(0, 6), p.connection]), c: T.connections.map((c) => [c.signalingState, c.connectionState]), e: T.session.snapshot.error };')));
          console.log('not connected after the glare, desktop:', JSON.stringify(await driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            Promise.all([...window.__callOpened.connections].map((connection) => window.__QUORLEN__.invoke('voice_rtc_state', { connection })
              .then((s) => [connection, s.signalingState, s.connectionState, s.iceConnectionState], (e) => [connection, String(e?.message ?? e)]))).then(done);`)));
          console.log('not connected after the glare, rtc:', JSON.stringify(await driver.executeScript('return window.__rtcLog;')));
          throw failure;
        });
        assert.equal(rooms.droppedAnswers, dropped + 1, 'the first answer was lost');
        const peer = await inPage<string>('return T.session.snapshot.participants[0].peerId;');
        const connectedAtDesktop = async () =>
          driver.executeScript<boolean>(`const c = document.querySelector('li.participant[data-peer="${peer}"]'); return !!c && !/Connecting|Failed|Disconnected/.test(c.textContent);`);
        await until(driver, 'the guest connected at the desktop after the glare', connectedAtDesktop);

        const hearing = new MonitorRecording();
        try {
          const audioBoth = async (when: string) => {
            const before = await inPage<number>('return T.inboundAudioBytes();');
            const started = Date.now();
            const heard = await hearing.levelAbove(HEARD, 2000);
            assert.ok((await inPage<number>('return T.inboundAudioBytes();')) > before + 1000, `Chromium receives the desktop's audio ${when}`);
            assert.ok(heard.rms > HEARD, `the guest is heard at the desktop ${when} (RMS ${heard.rms.toFixed(5)}, ${Date.now() - started} ms listened)`);
          };
          await audioBoth('after the glare and the lost answer');

          spaces.voiceIce = { iceServers: [{ urls: ['stun:127.0.0.1:3479'] }] };
          const refreshes = await driver.executeScript<number>('return window.__iceRefreshes.length;');
          assert.ok(refreshes > 0, 'the session set its ICE refresh');
          await driver.executeScript('window.__iceRefreshes.at(-1)();');
          // The refresh sets the next one once every link has its new servers.
          await until(driver, 'the ICE refresh ran', async () => (await driver.executeScript<number>('return window.__iceRefreshes.length;')) > refreshes);
          await page.waitForTimeout(1000);
          assert.ok(await connectedAtDesktop(), 'the call stays connected at the desktop after the refresh');
          assert.ok(await page.evaluate(bothConnected), 'the call stays connected in Chromium after the refresh');
          await audioBoth('after the ICE refresh');
        } finally {
          hearing.stop();
          spaces.voiceIce = {};
        }
        await inPage('T.session.leave();');
        await click(driver, await control(driver, 'button', 'Leave voice'));
        await control(driver, 'button', 'Join voice');
        await until(driver, 'no capture left open after the second call', async () => captures().length === 0, 5000);
      }
    } finally {
      speakers.stop();
      await browser.close();
    }
  });

  // The speakers chosen in the settings: the audio server's second output. The call below is
  // heard there and not on the default one.
  const CHOSEN_SINK = 'quorlen_chosen';
  await step('the Audio & Video card lists the audio server\'s outputs; the second one chosen plays the microphone test there, not on the default', async () => {
    const driver = desktop.running();
    addSink(CHOSEN_SINK, 'Chosen_output');
    await click(driver, await control(driver, 'button', 'Open application settings'));
    const speakersList = By.xpath('//label[span[text()="Speakers"]]/select');
    await until(driver, 'both outputs listed under "Speakers"', async () => {
      const options = await driver.findElements(By.css('article.media label:nth-of-type(2) select option'));
      const texts = await Promise.all(options.map((o) => o.getText()));
      return texts.includes('Chosen_output') && texts.length === 3 && !(await (await driver.findElement(speakersList)).getAttribute('disabled'));
    });
    await click(driver, await driver.findElement(By.css(`article.media select option[value="${CHOSEN_SINK}"]`)));
    await until(driver, 'the speakers chosen and kept', async () =>
      JSON.parse((await driver.executeScript<string | null>("return localStorage.getItem('quorlen.media.v1');")) ?? '{}').speakerId === CHOSEN_SINK,
    );
    assert.equal(await driver.executeScript<number>("return document.querySelectorAll('article.media [role=alert]').length;"), 0, 'no error shown');
    const chosen = new MonitorRecording(CHOSEN_SINK);
    const fallback = new MonitorRecording(SINK);
    try {
      await click(driver, await control(driver, 'button', 'Test microphone'));
      await control(driver, 'button', 'Stop test');
      // The monitor's context starts its stream after the click; give it a moment to move.
      await new Promise((done) => setTimeout(done, 800));
      const levels = Promise.all([chosen.level(2500), fallback.level(2500)]);
      // The card with the chosen output and the test running, at both widths, while it plays.
      const size = await driver.manage().window().getRect();
      for (const width of [1024, 1440]) {
        await driver.manage().window().setRect({ width, height: 900 });
        await until(driver, `the page laid out at ${width}`, async () => (await driver.executeScript<number>('return window.innerWidth;')) === width);
        await driver.executeScript("document.querySelector('article.media').scrollIntoView({ block: 'center' });");
        await desktop.screenshot(`desktop-sarnet-speakers-${width}.png`);
      }
      await driver.manage().window().setRect({ width: size.width, height: size.height });
      let [there, here] = await levels;
      // The monitor's context may take a while to start on a busy machine.
      let deadline = Date.now() + 10_000;
      while (there.rms <= 0.003 && Date.now() < deadline) [there, here] = await Promise.all([chosen.level(1500), fallback.level(1500)]);
      if (there.rms <= 0.003) {
        // The first test after a call has been seen to play nothing at all in this web view,
        // on any output, while its level moves and every node up to the context's output
        // carries the sound; a second test plays. What a user does then is tried once.
        console.log('the first microphone test after the call played nothing; trying it again');
        await click(driver, await control(driver, 'button', 'Stop test'));
        await click(driver, await control(driver, 'button', 'Test microphone'));
        await control(driver, 'button', 'Stop test');
        deadline = Date.now() + 10_000;
        do [there, here] = await Promise.all([chosen.level(1500), fallback.level(1500)]);
        while (there.rms <= 0.003 && Date.now() < deadline);
      }
      assert.ok(there.rms > 0.003, `the microphone test is heard on the chosen speakers (RMS ${there.rms.toFixed(5)}; level ${await driver.executeScript("return document.querySelector('article.media .meter span')?.textContent;")}; streams ${JSON.stringify(playbackStreams())})`);
      assert.ok(here.rms < 0.0005, `nothing of it on the default output (RMS ${here.rms.toFixed(5)})`);
      await click(driver, await control(driver, 'button', 'Stop test'));
      await control(driver, 'button', 'Test microphone');
    } finally {
      chosen.stop();
      fallback.stop();
    }
    await click(driver, await control(driver, 'radio', 'Sarnet'));
    await control(driver, 'textbox', 'Message #general');
  });

  await step('a call is heard on the speakers chosen in the card and not on the default output; the client moves only its own streams', async () => {
    const driver = desktop.running();
    const space = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle')!;
    const guest = [...double.state.users.values()].find((u) => u.username === 'ben_desk')!;
    const ids = { spaceId: space.id, roomId: space.rooms[0]!.id };
    const browser = await launchChromium(VOICE_GUEST_SWITCHES);
    // Both outputs recorded from before the call (a late recording can miss blocks).
    const chosen = new MonitorRecording(CHOSEN_SINK);
    const fallback = new MonitorRecording(SINK);
    // Another program playing on the default output: its stream is not the client's to move.
    const otherProgram = spawn('pacat', [`--server=${process.env.PULSE_SERVER}`, `--device=${SINK}`, '--raw', '--format=s16le', '--rate=48000', '--channels=1'], { stdio: ['pipe', 'ignore', 'inherit'] });
    const silence = setInterval(() => otherProgram.stdin!.write(Buffer.alloc(9600)), 100);
    try {
      const page = await openVoiceGuest(browser, double, guest);
      assert.equal(await page.evaluate(`window.voiceTest.session.join(${JSON.stringify(ids.spaceId)}, ${JSON.stringify(ids.roomId)})`), true);
      await pressJoin(driver);
      await control(driver, 'button', 'Leave voice');
      await page.waitForFunction(
        "(() => { const s = window.voiceTest.session.snapshot; return s.participants.length === 2 && s.participants.every((p) => p.local || p.connection === 'connected'); })()",
        null,
        { timeout: 30_000, polling: 100 },
      );
      // Chromium's beeps: on the chosen output, and nothing of the call on the default one.
      let there = { rms: 0, samples: 0, loudest: 0 };
      let here = there;
      const deadline = Date.now() + 15_000;
      while (there.rms <= 0.003 && Date.now() < deadline) [there, here] = await Promise.all([chosen.level(2000), fallback.level(2000)]);
      assert.ok(there.rms > 0.003, `the guest's beeps are heard on the chosen speakers (RMS ${there.rms.toFixed(5)})`);
      assert.ok(here.samples > 0 && here.rms < 0.0005, `nothing of the call on the default output (RMS ${here.rms.toFixed(5)})`);
      const client = desktop.pid();
      const parentOf = (pid: number) => {
        try {
          return Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ')[1]);
        } catch {
          return null;
        }
      };
      const streams = playbackStreams();
      const own = streams.filter((st) => st.pid !== null && (st.pid === client || parentOf(st.pid) === client));
      assert.ok(own.length > 0 && own.every((st) => st.sink === CHOSEN_SINK), `the client's streams play on the chosen output: ${JSON.stringify(streams)}`);
      assert.deepEqual(streams.filter((st) => st.pid === otherProgram.pid).map((st) => st.sink), [SINK], 'another program\'s stream stays where it was');
      await page.evaluate('window.voiceTest.session.leave()');
      await click(driver, await control(driver, 'button', 'Leave voice'));
      await control(driver, 'button', 'Join voice');
    } finally {
      clearInterval(silence);
      otherProgram.kill();
      chosen.stop();
      fallback.stop();
      await browser.close();
    }
  });

  await step('the settings open with the space\'s fields and its invite code', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Space settings'));
    await until(driver, 'the General section', async () => (await driver.findElement(By.css('#settings-section-title')).getText()) === 'General');
    assert.equal(await (await control(driver, 'textbox', 'Space name')).getProperty('value'), 'Desk circle');
    await click(driver, await control(driver, 'button', 'Invites'));
    const created = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle')!;
    await until(driver, 'the invite code', async () => (await driver.findElement(By.css('.row .code')).getText()) === created.invites[0]!.code);
    await desktop.screenshot('desktop-sarnet-settings.png');
  });
} finally {
  await hosts.close();
  await desktop.close();
}

const failed = failedSteps();
if (failed > 0) {
  console.log(`${failed} step(s) failed`);
  process.exit(1);
}
