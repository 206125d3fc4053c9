// A call of more than two in the real client: two desktop clients (each with its own keyring,
// driver and home, against one service double) and a Chromium user on the browser test page,
// in one room on the double's node host. Every pair connects and each user's voice lights its
// flag at every other user; a desktop that leaves is shown gone and the others stay connected.
//   voice-room-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import type { WebDriver } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { sarnetRoomState } from '../../service-double/src/routes/sarnetRooms.ts';
import { launchChromium } from '../e2e/chromium.ts';
import { click, control, findControls, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';
import { VOICE_GUEST_SWITCHES, openVoiceGuest } from './voiceGuest.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: voice-room-flow.ts <quorlen_smoke> [build dir]');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs');

/** What a user's own page shows of one participant. */
interface Shown {
  username: string;
  connection: string;
  speaking: boolean;
}

/** One user in the room, whatever runs it. */
interface Member {
  readonly username: string;
  /** Clicks (or calls) the join and waits until the page is in the call. */
  join(): Promise<void>;
  leave(): Promise<void>;
  /** The participants as this user's page shows them, the user first. */
  shown(): Promise<Shown[]>;
  /** Everyone this page has shown speaking since it joined. */
  heardSpeaking(): Promise<string[]>;
  /** What helps to read a failure. */
  tell(): Promise<string>;
  /** Each call connection's state as the peer's side holds it. */
  connections(): Promise<string>;
}

/** Records, in the desktop's page, every participant whose card showed the speaking flag. */
const SPEAKING_RECORDER = `
  window.__heardSpeaking = new Set();
  clearInterval(window.__heardTimer);
  window.__heardTimer = setInterval(() => {
    for (const card of document.querySelectorAll('li.participant.speaking .who'))
      window.__heardSpeaking.add(card.textContent.replace(/ \\(You\\)$/, ''));
  }, 40);`;

const SHOWN_IN_DESKTOP = `
  return [...document.querySelectorAll('li.participant')].map((card) => ({
    username: card.querySelector('.who').textContent.replace(/ \\(You\\)$/, ''),
    connection: card.querySelector('.conn')?.textContent ?? (/\\(You\\)$/.test(card.querySelector('.who').textContent) ? 'local' : 'connected'),
    speaking: card.classList.contains('speaking'),
  }));`;

class DesktopMember implements Member {
  #driver: WebDriver | undefined;
  constructor(
    readonly desktop: Desktop,
    readonly username: string,
  ) {}

  get driver(): WebDriver {
    if (!this.#driver) throw new Error(`${this.username} is not signed in`);
    return this.#driver;
  }

  async signUp(): Promise<void> {
    this.#driver = await this.desktop.launch();
    await register(this.#driver, { username: this.username, password: 'desktop room pass' });
  }

  async openRoom(space: string): Promise<void> {
    await openArea(this.driver, 'Sarnet');
    await click(this.driver, await control(this.driver, 'button', `Open ${space}`));
    await control(this.driver, 'textbox', 'Message #general');
  }

  async join(): Promise<void> {
    const driver = this.driver;
    const button = await driver.wait(async () => {
      for (const found of await Promise.all([findControls(driver, 'button', 'Join voice'), findControls(driver, 'button', 'Join 1 in voice'), findControls(driver, 'button', 'Join 2 in voice')]))
        if (found.length === 1) return found[0];
      return undefined;
    }, 30_000, `no join button at ${this.username}`);
    // The shell's call events, told on a failure.
    await driver.executeScript(`
      window.__rtcEvents = [];
      window.__QUORLEN__.listen('voice_rtc', (e) => {
        if (e && e.type !== 'icecandidate') window.__rtcEvents.push({ at: Math.round(performance.now()), ...e });
      });`);
    await click(driver, button!);
    await control(driver, 'button', 'Leave voice');
    await driver.executeScript(SPEAKING_RECORDER);
  }

  async leave(): Promise<void> {
    await click(this.driver, await control(this.driver, 'button', 'Leave voice'));
    await until(this.driver, `${this.username} out of the call`, async () => (await findControls(this.driver, 'button', 'Leave voice')).length === 0);
  }

  async shown(): Promise<Shown[]> {
    return this.driver.executeScript<Shown[]>(SHOWN_IN_DESKTOP);
  }

  async heardSpeaking(): Promise<string[]> {
    return this.driver.executeScript<string[]>('return [...(window.__heardSpeaking ?? [])];');
  }

  async tell(): Promise<string> {
    return JSON.stringify(await this.driver.executeScript('return window.__rtcEvents;'));
  }

  /** The shell's own state of each call connection the page was told of. */
  async connections(): Promise<string> {
    return JSON.stringify(
      await this.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const ids = [...new Set((window.__rtcEvents ?? []).map((e) => e.connection))];
        Promise.all(ids.map((connection) => window.__QUORLEN__.invoke('voice_rtc_state', { connection }).then(
          (s) => ({ connection, signaling: s.signalingState, connection_state: s.connectionState, ice: s.iceConnectionState }),
          (e) => ({ connection, error: String(e?.message ?? e) }),
        ))).then(done, (e) => done(String(e)));`),
    );
  }
}

class BrowserMember implements Member {
  constructor(
    readonly page: Page,
    readonly username: string,
    readonly ids: { spaceId: string; roomId: string },
  ) {}

  run<T>(script: string): Promise<T> {
    return this.page.evaluate(`(async () => { const ARGS = ${JSON.stringify(this.ids)}; const T = window.voiceTest; ${script} })()`) as Promise<T>;
  }

  async join(): Promise<void> {
    assert.equal(await this.run('T.mark = T.states.length; return T.session.join(ARGS.spaceId, ARGS.roomId);'), true);
  }

  async leave(): Promise<void> {
    await this.run('T.session.leave();');
  }

  shown(): Promise<Shown[]> {
    return this.run('return T.session.snapshot.participants.map((p) => ({ username: p.username, connection: p.connection, speaking: p.speaking }));');
  }

  async tell(): Promise<string> {
    return '';
  }

  async connections(): Promise<string> {
    return this.run('return JSON.stringify(T.connections.map((c) => ({ connection: c.connectionState, ice: c.iceConnectionState, signaling: c.signalingState })));');
  }

  heardSpeaking(): Promise<string[]> {
    return this.run('return [...new Set(T.states.slice(T.mark ?? 0).flatMap((s) => s.participants.filter((p) => p.speaking).map((p) => p.username)))];');
  }
}

/** Polls until `check` holds; the last thing seen goes into the failure. */
async function settle<T>(what: string, read: () => Promise<T>, check: (seen: T) => boolean, ms: number): Promise<T> {
  const until = Date.now() + ms;
  let seen = await read();
  while (!check(seen)) {
    if (Date.now() > until) throw new Error(`${what} within ${ms} ms; last seen: ${JSON.stringify(seen)}`);
    await new Promise((r) => setTimeout(r, 200));
    seen = await read();
  }
  return seen;
}

const everyoneConnected = (names: string[]) => (shown: Shown[]) =>
  shown.length === names.length &&
  names.every((name) => shown.some((s) => s.username === name)) &&
  shown.every((s) => s.connection === 'local' || s.connection === 'connected');

const first = await Desktop.start({
  client,
  certDir,
  name: 'desktop-room-one',
  // The browser user's page: the real room clients and voice session (tests/e2e/voice).
  staticDir: resolve(root, 'build/e2e-voice'),
});
const double = first.double;
const hosts = nodeHosts(double.state);
let second: Desktop | undefined;
let browser: Browser | undefined;

/**
 * Puts the desktops (signed up in their own clients) and the browser users in one space whose
 * room is on a node host, then joins them in order, each once the one before is in the call.
 */
async function startRoom(desktops: DesktopMember[], browserNames: string[]): Promise<Member[]> {
  for (const member of desktops) await member.signUp();
  const users = [...double.state.users.values()];
  const guests = browserNames.map((name) => double.state.createUser(name, 'p'.repeat(43)));
  const owner = users.find((u) => u.username === desktops[0]!.username)!;
  const node = nodeState(double.state).add(owner, { deviceName: 'Room host' });
  await hosts.start(node.id, ['lan']);
  const ids = { spaceId: randomUUID(), roomId: randomUUID() };
  sarnetState(double.state).spaces.set(ids.spaceId, {
    id: ids.spaceId,
    name: 'Call club',
    description: '',
    ownerId: owner.id,
    memberIds: [...desktops.map((d) => users.find((u) => u.username === d.username)!.id), ...guests.map((g) => g.id)],
    rooms: [{ id: ids.roomId, name: 'general' }],
    invites: [],
    tiers: [{ id: randomUUID(), kind: 'private', nodeId: node.id, limitBytes: 1_000_000, usedBytes: 0 }],
  });
  for (const member of desktops) await member.openRoom('Call club');
  const browsers: BrowserMember[] = [];
  if (guests.length > 0) {
    browser = await launchChromium(VOICE_GUEST_SWITCHES);
    for (const guest of guests) {
      const page = await openVoiceGuest(browser, double, guest);
      browsers.push(new BrowserMember(page, guest.username, ids));
    }
  }
  const members: Member[] = [...browsers, ...desktops];
  for (const member of members) await member.join();
  return members;
}

try {
  second = await Desktop.start({ client, certDir, name: 'desktop-room-two', double, ownKeyring: true });
  const one = new DesktopMember(first, 'desk_one');
  const two = new DesktopMember(second, 'desk_two');
  let members: Member[] = [];
  const names = () => members.map((m) => m.username);

  await step('two desktops and a Chromium user in one room: every pair connects, and each hears the other two', async () => {
    const started = Date.now();
    members = await startRoom([one, two], ['chrome_three']);
    for (const member of members) {
      await settle(`${member.username} shows everyone connected`, () => member.shown(), everyoneConnected(names()), 60_000);
    }
    console.log(`three joined and connected in ${Date.now() - started} ms`);
    // Chromium's fake microphone beeps and the desktops' mock microphones play a tone: each
    // page lights both other users' flags, each under the right name.
    for (const member of members) {
      const others = names().filter((n) => n !== member.username).sort();
      await settle(`${member.username} shows the others speaking`, async () => (await member.heardSpeaking()).filter((n) => n !== member.username).sort(), (heard) => others.every((n) => heard.includes(n)), 20_000).catch(async (failure: unknown) => {
        for (const m of members) console.log(`${m.username}: ${JSON.stringify(await m.shown())} ${await m.tell()}`);
        const peers = new Map<string, string>();
        for (const room of sarnetRoomState(double.state).rooms.values()) {
          for (const p of room.peers.values()) peers.set(p.peerId, p.username);
          for (const signal of room.signals) {
            if (signal.type === 'ice') continue;
            const sdp = (JSON.parse(signal.payload) as { sdp?: string }).sdp ?? '';
            const lines = sdp.split(/\r?\n/).filter((l) => /^(m=|a=(sendrecv|sendonly|recvonly|inactive|msid|ice-ufrag))/.test(l));
            console.log(`signal ${signal.seq} ${signal.type} ${peers.get(signal.fromPeerId) ?? signal.fromPeerId} -> ${peers.get(signal.toPeerId) ?? signal.toPeerId}: ${lines.join(' | ')}`);
          }
        }
        throw failure;
      });
    }
  });

  await step('a desktop that leaves is shown gone, and the other two stay connected and heard', async () => {
    await two.leave();
    const left = members.filter((m) => m !== two);
    for (const member of left) {
      await settle(`${member.username} shows ${two.username} gone`, () => member.shown(), everyoneConnected(left.map((m) => m.username)), 20_000);
    }
    // Still connected a while later, and still hearing each other after the leave.
    await first.running().executeScript(SPEAKING_RECORDER);
    await (left[0] as BrowserMember).run('T.mark = T.states.length;');
    for (const member of left) {
      const other = left.find((m) => m !== member)!.username;
      await settle(`${member.username} shows ${other} speaking after the leave`, () => member.heardSpeaking(), (heard) => heard.includes(other), 15_000).catch(async (failure: unknown) => {
        for (const m of left) console.log(`${m.username}: ${JSON.stringify(await m.shown())} ${await m.tell()} ${await m.connections()}`);
        throw failure;
      });
      assert.ok(everyoneConnected(left.map((m) => m.username))(await member.shown()), `${member.username} stays connected`);
    }
  });
} finally {
  await browser?.close().catch(() => undefined);
  await second?.close();
  await hosts.close();
  await first.close();
}
process.exit(failedSteps() > 0 ? 1 : 0);
