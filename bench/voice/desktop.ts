// A call between the desktop client and a Chromium user (fake capture devices) in one room
// through its node, against two Chromium users in the same room, in one run:
//  - join time: from "Join voice" (the desktop's button pressed in its page; the browser
//    user's `join` call) until the page shows the other participant connected (polled every
//    10 ms in the page), median of QUORLEN_BENCH_ROUNDS joins;
//  - mouth-to-ear: each sender's microphone is an oscillator in its page (see callProbe.js),
//    started from silence; the receiving page's remote audio (the desktop's player node, the
//    browser's received stream) is read by a 256-sample script processor and the first loud
//    block after a quiet stretch is timed when its script sees it. Both times are
//    `performance.timeOrigin + performance.now()` of their own page, on one machine, so the
//    figure is capture to a script's sight of it at the receiver, on loopback, with no audio
//    device in the path at either end;
//  - CPU with cameras on both sides over QUORLEN_BENCH_CPU_SECONDS: the desktop client's
//    processes (main, web, network: the client and every process below it) against every
//    Chromium process of the browser user's browser, from /proc. QUORLEN_BENCH_PAGE_CSS, if
//    set, is a style sheet added to the desktop's page just before (to weigh a change to how
//    the call is drawn without a build). The latency probes (script processors, the audio
//    contexts made for them) end before the window; QUORLEN_BENCH_PROBES_IN_WINDOW=1 keeps
//    them running through it, as the bench did before.
// Not a test: figures only.
//   npx vite build --config tests/e2e/voice/vite.config.ts && source tests/desktop/audio-server.sh &&
//   tests/desktop/run-flow.sh bench/voice/desktop.ts
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import type { Browser, Page } from 'playwright-core';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { click, control, type } from '../../tests/desktop/controls.ts';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { register } from '../../tests/desktop/frame.ts';
import { VOICE_GUEST_SWITCHES, openVoiceGuest } from '../../tests/desktop/voiceGuest.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: desktop.ts <quorlen_smoke> [build dir]');
const rounds = Number(process.env.QUORLEN_BENCH_ROUNDS ?? 3);
const beeps = Number(process.env.QUORLEN_BENCH_BEEPS ?? 10);
const cpuSeconds = Number(process.env.QUORLEN_BENCH_CPU_SECONDS ?? 10);
const probe = readFileSync(resolve(import.meta.dirname, 'callProbe.js'), 'utf8');
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2]! : (s[s.length / 2 - 1]! + s[s.length / 2]!) / 2;
};
const range = (xs: number[]) => (xs.length === 0 ? 'none' : `${Math.round(Math.min(...xs))}–${Math.round(Math.max(...xs))}`);

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'bench-voice-desktop',
  staticDir: resolve(root, 'build/e2e-voice'),
});
const double = desktop.double;
const spaces = sarnetState(double.state);
const hosts = nodeHosts(double.state);
spaces.voiceIce = { iceServers: [] };

/** A side of the call the bench can beep from and listen at. */
interface Side {
  name: string;
  eval<T>(script: string): Promise<T>;
}

const browsers: Browser[] = [];
async function browserUser(name: string, ids: { spaceId: string; roomId: string }): Promise<{ page: Page; browser: Browser; side: Side }> {
  const space = spaces.spaces.get(ids.spaceId)!;
  const user = double.state.createUser(name, 'p'.repeat(43));
  space.memberIds.push(user.id);
  const browser = await launchChromium(VOICE_GUEST_SWITCHES);
  browsers.push(browser);
  const page = await openVoiceGuest(browser, double, user);
  await page.evaluate(probe);
  // The received streams are tapped as the page publishes them.
  await page.evaluate(`window.voiceTest.session.subscribe((s) => { for (const p of s.participants) if (!p.local) for (const st of p.streams) if (st.getAudioTracks().length > 0) window.__callBench.tapStream(st); })`);
  const side: Side = { name, eval: <T>(script: string) => page.evaluate(`(async () => { const ARGS = ${JSON.stringify(ids)}; const T = window.voiceTest; ${script} })()`) as Promise<T> };
  return { page, browser, side };
}

const connectedIn = (n: number) =>
  `window.voiceTest.session.snapshot.participants.length === ${n} && window.voiceTest.session.snapshot.participants.every((p) => p.local || p.connection === 'connected')`;

/** Browser join: `join` called until every link connected, timed in the page. */
async function browserJoin(side: Side, n: number): Promise<number> {
  return side.eval<number>(`
    const t0 = performance.now();
    if (!(await T.session.join(ARGS.spaceId, ARGS.roomId))) throw new Error('join refused');
    while (!(${connectedIn(n)})) await new Promise((r) => setTimeout(r, 10));
    return performance.now() - t0;`);
}

/** Desktop join: "Join voice" pressed until the other's card shows no connection state. */
async function desktopJoin(driver: WebDriver, otherPeer: string): Promise<number> {
  // With the other already in the call the button reads "Join 1 in voice".
  return driver.executeAsyncScript<number>(
    `const done = arguments[arguments.length - 1]; (async () => {
     const named = () => [...document.querySelectorAll('button')].find((b) => /^Join (\\d+ in )?voice$/.test((b.getAttribute('aria-label') || b.textContent).trim()));
     const started = performance.now();
     while (!named()) {
       if (performance.now() - started > 30000) return done(-2);
       await new Promise((r) => setTimeout(r, 50));
     }
     const button = named();
     const t0 = performance.now();
     button.click();
     const poll = () => {
       const card = document.querySelector('li.participant[data-peer="${otherPeer}"]');
       if (card && !/Connecting|Checking|Failed|Disconnected|Closed/.test(card.textContent)) done(performance.now() - t0);
       else if (performance.now() - t0 > 60000) done(-1);
       else setTimeout(poll, 10);
     };
     poll(); })();`,
  );
}

/** Onsets from `from` timed at `to`: each arrival within 1 s after its onset. */
async function latencies(from: Side, to: Side, socket?: { side: Side; list: 'written' | 'read' | 'gainStage'; out: number[] }[]): Promise<number[]> {
  await to.eval('window.__callBench.arrivals.length = 0;');
  for (const s of socket ?? []) await s.side.eval(`window.__callBench.${s.list}.length = 0;`);
  const onsets: number[] = [];
  for (let i = 0; i < beeps; i += 1) {
    onsets.push(await from.eval<number>('return window.__callBench.beep(300);'));
    await sleep(1200 + Math.random() * 200);
  }
  const arrivals = await to.eval<number[]>('return window.__callBench.arrivals.slice();');
  for (const s of socket ?? []) {
    const seen = await s.side.eval<number[]>(`return window.__callBench.${s.list}.slice();`);
    for (const t of onsets) {
      const hit = seen.find((a) => a >= t && a < t + 1000);
      if (hit !== undefined) s.out.push(hit - t);
    }
  }
  return onsets.flatMap((t) => {
    const hit = arrivals.find((a) => a >= t && a < t + 1000);
    return hit === undefined ? [] : [hit - t];
  });
}

/** Chromium's receiving side of its connected links, audio: NetEq's totals, summed. */
interface JitterTotals {
  delay: number;
  target: number;
  minimum: number;
  emitted: number;
  received: number;
  concealed: number;
}

async function jitterTotals(side: Side): Promise<JitterTotals> {
  return side.eval<JitterTotals>(`
    const out = { delay: 0, target: 0, minimum: 0, emitted: 0, received: 0, concealed: 0 };
    for (const pc of T.connections.filter((c) => c.connectionState === 'connected'))
      (await pc.getStats()).forEach((r) => {
        if (r.type !== 'inbound-rtp' || r.kind !== 'audio') return;
        out.delay += r.jitterBufferDelay ?? 0;
        out.target += r.jitterBufferTargetDelay ?? 0;
        out.minimum += r.jitterBufferMinimumDelay ?? 0;
        out.emitted += r.jitterBufferEmittedCount ?? 0;
        out.received += r.totalSamplesReceived ?? 0;
        out.concealed += r.concealedSamples ?? 0;
      });
    return out;`);
}

/** The receiver's jitter buffer over a window: its mean delay and target, and what it concealed. */
function jitterOver(before: JitterTotals, after: JitterTotals): string {
  const emitted = after.emitted - before.emitted;
  const received = after.received - before.received;
  if (emitted <= 0) return 'no audio emitted';
  const mean = (total: number) => ((total / emitted) * 1000).toFixed(0);
  const concealed = received > 0 ? (((after.concealed - before.concealed) / received) * 100).toFixed(1) : '?';
  return `jitter buffer ${mean(after.delay - before.delay)} ms (target ${mean(after.target - before.target)}, minimum ${mean(after.minimum - before.minimum)}), ${concealed}% concealed`;
}

/** The clock offset of a page against this process, from a round trip (for the record). */
async function clockOffset(side: Side): Promise<string> {
  const before = performance.timeOrigin + performance.now();
  const page = await side.eval<number>('return window.__callBench.clock();');
  const after = performance.timeOrigin + performance.now();
  return `${(page - (before + after) / 2).toFixed(1)} ms (round trip ${(after - before).toFixed(1)} ms)`;
}

function processTree(): Map<number, { ppid: number; comm: string }> {
  const tree = new Map<number, { ppid: number; comm: string }>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      tree.set(Number(entry), { ppid, comm });
    } catch {
      // ended meanwhile
    }
  }
  return tree;
}

function descendants(rootPid: number, tree = processTree()): number[] {
  const out = [rootPid];
  for (let i = 0; i < out.length; i += 1) for (const [pid, p] of tree) if (p.ppid === out[i]) out.push(pid);
  return out;
}

/** CPU ticks (user + system) of each process. */
function ticks(pids: number[]): Map<number, { ticks: number; comm: string }> {
  const out = new Map<number, { ticks: number; comm: string }>();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      out.set(pid, { ticks: Number(fields[11]) + Number(fields[12]), comm: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/** CPU ticks (user + system) of each thread of the processes, keyed by pid/tid. */
function threadTicks(pids: number[]): Map<string, { ticks: number; comm: string }> {
  const out = new Map<string, { ticks: number; comm: string }>();
  for (const pid of pids) {
    let tids: string[];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    let process = '';
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      process = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const fields = stat.slice(close + 2).split(' ');
        out.set(`${pid}/${tid}`, { ticks: Number(fields[11]) + Number(fields[12]), comm: `${process}: ${stat.slice(stat.indexOf('(') + 1, close)}` });
      } catch {
        // ended meanwhile
      }
    }
  }
  return out;
}

/** The busiest threads over the window, by process and thread name (numbers folded), percent of a core. */
function busiestThreads(before: Map<string, { ticks: number; comm: string }>, after: Map<string, { ticks: number; comm: string }>, seconds: number, top = 14): string {
  const byName = new Map<string, number>();
  for (const [key, end] of after) {
    const used = end.ticks - (before.get(key)?.ticks ?? 0);
    const name = end.comm.replace(/\d+/g, '#');
    byName.set(name, (byName.get(name) ?? 0) + used);
  }
  return [...byName]
    .sort((a, b) => b[1] - a[1])
    .slice(0, top)
    .filter(([, t]) => t > 0)
    .map(([n, t]) => `${n} ${((t / 100 / seconds) * 100).toFixed(0)}%`)
    .join(', ');
}

/** Percent of one core over the window, in total and by process name. */
function cpuOver(before: Map<number, { ticks: number; comm: string }>, after: Map<number, { ticks: number; comm: string }>, seconds: number) {
  const byName = new Map<string, number>();
  let total = 0;
  for (const [pid, end] of after) {
    const used = end.ticks - (before.get(pid)?.ticks ?? end.ticks);
    total += used;
    byName.set(end.comm, (byName.get(end.comm) ?? 0) + used);
  }
  const pct = (t: number) => (t / 100 / seconds) * 100;
  return { total: pct(total), parts: [...byName].filter(([, t]) => t > 0).map(([n, t]) => `${n} ${pct(t).toFixed(0)}%`).join(', ') };
}

const lines: string[] = [];
const say = (line: string) => {
  lines.push(line);
  console.log(line);
};

try {
  const driver = await desktop.launch();
  await driver.manage().setTimeouts({ script: 120_000 });
  await register(driver, { username: 'Desk_bench', password: 'desktop pass 3' });
  const deskUser = [...double.state.users.values()].find((u) => u.username === 'Desk_bench')!;
  const node = nodeState(double.state).add(deskUser, {
    deviceName: 'Desk node',
    online: true,
    spaces: { private: { quotaBytes: 8 * 1024 ** 3, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
  });
  await hosts.start(node.id, ['lan']);
  await click(driver, await control(driver, 'radio', 'Sarnet'));
  await control(driver, 'heading', 'Your circles, in one place');
  await click(driver, await driver.findElement(By.css('.empty button.primary')));
  await type(driver, await control(driver, 'textbox', 'Space name'), 'Bench circle');
  await click(driver, await driver.findElement(By.css(`input[value="${node.id}"]`)));
  await (await control(driver, 'textbox', 'Space name')).sendKeys(Key.ENTER);
  await control(driver, 'heading', 'Bench circle');
  const space = [...spaces.spaces.values()].find((s) => s.name === 'Bench circle')!;
  const ids = { spaceId: space.id, roomId: space.rooms[0]!.id };
  await driver.executeScript(probe);
  await driver.executeScript('window.__callBench.tapRemotePlayers = true;');
  const deskSide: Side = { name: 'desktop', eval: <T>(script: string) => driver.executeAsyncScript<T>(`const done = arguments[arguments.length - 1]; (async () => { ${script} })().then(done, (e) => done({ error: String(e) }));`) };

  const a = await browserUser('ann_bench', ids);
  if (!(await a.side.eval<boolean>('return T.session.join(ARGS.spaceId, ARGS.roomId);'))) throw new Error('the first browser user could not join');
  const annPeer = await a.side.eval<string>('return T.session.snapshot.participants.find((p) => p.local).peerId;');

  // The reference: a second Chromium user joins and leaves the first's room.
  const b = await browserUser('bob_bench', ids);
  const browserJoins: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    if (i > 0) {
      await b.side.eval('await T.session.leave();');
      await a.page.waitForFunction(connectedIn(1), null, { timeout: 30_000, polling: 50 });
      await sleep(1000);
    }
    browserJoins.push(await browserJoin(b.side, 2));
  }
  await a.page.waitForFunction(connectedIn(2), null, { timeout: 30_000, polling: 50 });
  await sleep(1500);
  say(`clock offsets against the bench: ${a.side.name} ${await clockOffset(a.side)}, ${b.side.name} ${await clockOffset(b.side)}`);
  const pairJitter = await jitterTotals(a.side);
  const bToA = await latencies(b.side, a.side);
  const pairJitterAt = jitterOver(pairJitter, await jitterTotals(a.side));
  const aToB = await latencies(a.side, b.side);
  await b.side.eval('await T.session.leave();');
  await b.browser.close();
  await a.page.waitForFunction(connectedIn(1), null, { timeout: 30_000, polling: 50 });
  await sleep(1000);

  // The desktop joins the same room, leaving between rounds.
  const desktopJoins: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    if (i > 0) {
      await click(driver, await control(driver, 'button', 'Leave voice'));
      await a.page.waitForFunction(connectedIn(1), null, { timeout: 30_000, polling: 50 });
      await sleep(1000);
    }
    desktopJoins.push(await desktopJoin(driver, annPeer));
  }
  await a.page.waitForFunction(connectedIn(2), null, { timeout: 30_000, polling: 50 });
  await sleep(1500);
  say(`clock offsets against the bench: desktop ${await clockOffset(deskSide)}`);
  // Of each: onset to its socket message written by the desktop page; onset to the message
  // read from the shell by the desktop page.
  const deskWritten: number[] = [];
  const deskRead: number[] = [];
  const deskGain: number[] = [];
  const deskJitter = await jitterTotals(a.side);
  const deskToA = await latencies(deskSide, a.side, [
    { side: deskSide, list: 'gainStage', out: deskGain },
    { side: deskSide, list: 'written', out: deskWritten },
  ]);
  const deskJitterAt = jitterOver(deskJitter, await jitterTotals(a.side));
  const aToDesk = await latencies(a.side, deskSide, [{ side: deskSide, list: 'read', out: deskRead }]);
  const taps = await deskSide.eval<number>('return window.__callBench.taps.length;');
  say(`desktop page's audio processors: ${(await deskSide.eval<string[]>('return window.__callBench.processors;')).join(', ')}`);

  // The latency probes end before the CPU window on every page (in this web view a script
  // processor runs on the page's own thread, one event every 5 ms), unless asked to stay.
  if (!process.env.QUORLEN_BENCH_PROBES_IN_WINDOW) {
    const stopped = await Promise.all([deskSide, a.side].map((side) => side.eval<number>('return window.__callBench.stopProbes();')));
    say(`probes ended before the CPU window: ${stopped.join(', ')} (desktop, ${a.side.name}; the second browser is closed)`);
  }
  // Cameras on at both ends, then the CPU window.
  await click(driver, await control(driver, 'button', 'Start camera'));
  await control(driver, 'button', 'Stop camera');
  await a.side.eval('await T.session.toggleCamera();');
  await a.page.waitForFunction('window.voiceTest.inboundVideoBytes().then((n) => n > 100000)', null, { timeout: 30_000, polling: 250 });
  await sleep(3000);
  if (process.env.QUORLEN_BENCH_PAGE_CSS) {
    await driver.executeScript(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);`, process.env.QUORLEN_BENCH_PAGE_CSS);
    await sleep(1000);
  }
  const tree = processTree();
  const deskPids = descendants(desktop.pid(), tree);
  const chromePids = descendants(process.pid, tree).filter((pid) => /chrom/i.test(tree.get(pid)?.comm ?? ''));
  // Chromium's own view of its sent and received video: frames counted over the window.
  const videoStats = `
    const pc = T.connections.find((c) => c.connectionState === 'connected');
    const out = {}; (await pc.getStats()).forEach((r) => { if (r.kind === 'video' && (r.type === 'outbound-rtp' || r.type === 'inbound-rtp')) out[r.type] = { width: r.frameWidth, height: r.frameHeight, fps: r.framesPerSecond, frames: r.type === 'outbound-rtp' ? r.framesEncoded : r.framesDecoded, dropped: r.framesDropped, limited: r.qualityLimitationReason, bytes: r.type === 'outbound-rtp' ? r.bytesSent : r.bytesReceived }; });
    return out;`;
  type VideoRecord = Record<string, { width?: number; height?: number; fps?: number; frames?: number; dropped?: number; limited?: string; bytes?: number }>;
  const chromeVideoBefore = await a.side.eval<VideoRecord>(videoStats);
  const deskVideoBefore = await deskSide.eval<Record<string, number>>('return { ...window.__callBench.frameCopies };');
  // For a profiler started by hand: the window's start and the web process.
  console.log(`CPU window of ${cpuSeconds} s starts; the desktop's processes: ${deskPids.map((pid) => `${pid} ${tree.get(pid)?.comm}`).join(', ')}`);
  const deskThreadsBefore = threadTicks(deskPids);
  const deskBefore = ticks(deskPids);
  const chromeBefore = ticks(chromePids);
  await sleep(cpuSeconds * 1000);
  const deskCpu = cpuOver(deskBefore, ticks(deskPids), cpuSeconds);
  const deskThreads = busiestThreads(deskThreadsBefore, threadTicks(deskPids), cpuSeconds);
  const chromeCpu = cpuOver(chromeBefore, ticks(chromePids), cpuSeconds);
  const frameCopies = await deskSide.eval<Record<string, number>>('return window.__callBench.frameCopies;');
  const deskSizes = await deskSide.eval<Record<string, string>>('return window.__callBench.videoSizes;');
  const chromeVideo = await a.side.eval<VideoRecord>(videoStats);
  // What Chromium's sender may go by: the congestion feedback both sides agreed on for video,
  // and its estimate of the link to the desktop.
  const feedback = await a.side.eval<{ local: string[]; remote: string[]; estimate: number }>(`
    const pc = T.connections.find((c) => c.connectionState === 'connected');
    const video = (sdp) => (sdp ?? '').split('m=').find((m) => m.startsWith('video')) ?? '';
    const kinds = (sdp) => [...new Set(video(sdp).split(/\\r?\\n/).flatMap((l) => /transport-wide-cc/.test(l) ? ['sequence extension'] : (/^a=rtcp-fb:\\d+ (transport-cc|goog-remb)/.exec(l)?.slice(1) ?? [])))];
    let estimate = 0; (await pc.getStats()).forEach((r) => { if (r.type === 'candidate-pair' && r.nominated && r.availableOutgoingBitrate) estimate = r.availableOutgoingBitrate; });
    return { local: kinds(pc.localDescription?.sdp), remote: kinds(pc.remoteDescription?.sdp), estimate };`);
  console.log(`Chromium's congestion feedback for video: in its own description ${JSON.stringify(feedback.local)}, in the desktop's ${JSON.stringify(feedback.remote)}; its estimate of the link to the desktop ${Math.round(feedback.estimate / 1000)} kbit/s`);
  const perSecond = (after?: number, before?: number) => ((after ?? 0) - (before ?? 0)) / cpuSeconds;
  const sent = Object.entries(chromeVideo)
    .map(([type, r]) => {
      const was = chromeVideoBefore[type];
      return `${type} ${r.width}x${r.height}, ${perSecond(r.frames, was?.frames).toFixed(1)} frames/s ${type === 'outbound-rtp' ? 'encoded' : 'decoded'} in the window, ${((perSecond(r.bytes, was?.bytes) * 8) / 1000).toFixed(0)} kbit/s${r.limited ? `, limited by ${r.limited}` : ''}${r.dropped !== undefined ? `, ${(r.dropped ?? 0) - (was?.dropped ?? 0)} dropped` : ''}`;
    })
    .join('; ');
  const deskWindow = Object.fromEntries(Object.entries(frameCopies).map(([k, v]) => [k, v - (deskVideoBefore[k] ?? 0)]));

  const ms = (xs: number[]) => `median ${Math.round(median(xs))} ms (${range(xs)}, ${xs.length} of ${beeps})`;
  const ratio = (x: number[], ref: number[]) => (median(x) / median(ref)).toFixed(2);
  say(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  say(`join to connected, desktop: median ${Math.round(median(desktopJoins))} ms (${range(desktopJoins)}); Chromium: median ${Math.round(median(browserJoins))} ms (${range(browserJoins)}); ratio ${ratio(desktopJoins, browserJoins)}`);
  const refAll = [...bToA, ...aToB];
  say(`mouth-to-ear, Chromium→Chromium: ${ms(bToA)} and ${ms(aToB)} the other way`);
  say(`mouth-to-ear, desktop→Chromium: ${ms(deskToA)}; ratio ${ratio(deskToA, refAll)}; goal ≤ 1.2× and < 150 ms: ${median(deskToA) <= 1.2 * median(refAll) && median(deskToA) < 150 ? 'met' : 'not met'}; of it, onset to the page's socket message: ${ms(deskWritten)}, to the gain stage's output: ${ms(deskGain)}`);
  say(`Chromium's receiving side over the onsets (${a.side.name}): from Chromium, ${pairJitterAt}; from the desktop, ${deskJitterAt}`);
  say(`mouth-to-ear, Chromium→desktop: ${ms(aToDesk)} (desktop nodes tapped, players and gain stages: ${taps}); ratio ${ratio(aToDesk, refAll)}; goal ≤ 1.2× and < 150 ms: ${median(aToDesk) <= 1.2 * median(refAll) && median(aToDesk) < 150 ? 'met' : 'not met'}; of it, onset to the message read from the shell: ${ms(deskRead)}`);
  say(`CPU over ${cpuSeconds} s, cameras on both ends (Chromium's video: ${sent}): desktop ${deskCpu.total.toFixed(0)}% of a core (${deskCpu.parts}); Chromium ${chromeCpu.total.toFixed(0)}% (${chromeCpu.parts}); ratio ${(deskCpu.total / chromeCpu.total).toFixed(2)}; goal ≤ 1.5×: ${deskCpu.total <= 1.5 * chromeCpu.total ? 'met' : 'not met'}; the desktop page's video frames copied out (by format), encoded and decoded, in the window: ${JSON.stringify(deskWindow)}, sizes: ${JSON.stringify(deskSizes)}`);
  say(`the desktop's busiest threads over the window: ${deskThreads}`);
  await desktop.screenshot('bench-voice-desktop-call.png');
} finally {
  for (const browser of browsers) await browser.close().catch(() => undefined);
  await hosts.close();
  await desktop.close();
}
