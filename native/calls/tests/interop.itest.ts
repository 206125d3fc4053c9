// A native peer (through the probe's commands) and a browser peer (Debian's Chromium) in one
// call: their offers, answers and candidates are standard, so they connect, and a tone crosses
// each way. The page's half of the media sockets is played by the Chromium page too.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { launchChromium } from '../../../tests/e2e/chromium.ts';

type Json = Record<string, unknown>;

describe('call connection between the shell and Chromium', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let browser: Browser;
  let page: Page;
  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
    browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
    page = await browser.newPage();
  });
  afterAll(async () => {
    await browser?.close();
    await probe?.close();
    await double?.close();
  });

  it('connects, and a tone sent each way is heard on the other side', async () => {
    // The browser peer: a 660 Hz tone of its own, and an analyser on what it receives.
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      const context = new AudioContext();
      const tone = context.createOscillator();
      tone.frequency.value = 660;
      const gain = context.createGain();
      gain.gain.value = 0.5;
      const out = context.createMediaStreamDestination();
      tone.connect(gain).connect(out);
      tone.start();
      const pc = new RTCPeerConnection();
      pc.addTrack(out.stream.getAudioTracks()[0], out.stream);
      const candidates: unknown[] = [];
      pc.onicecandidate = (e) => {
        if (e.candidate) candidates.push(e.candidate.toJSON());
      };
      pc.ontrack = (e) => {
        const stream = e.streams[0] ?? new MediaStream([e.track]);
        // Chromium feeds a remote stream to Web Audio only while an element plays it.
        const element = new Audio();
        element.muted = true;
        element.srcObject = stream;
        void element.play();
        const analyser = context.createAnalyser();
        context.createMediaStreamSource(stream).connect(analyser);
        w.analyser = analyser;
        w.remoteStreams = e.streams.map((s) => s.id);
      };
      Object.assign(w, { pc, candidates, context });
    });

    const connection = ((await probe.ok('voice_rtc_open', { configuration: { iceServers: [] } })) as Json)
      .connection as string;
    const sent = (await probe.ok('voice_rtc_add_track', { connection, kind: 'audio', stream: 'desktop-mic' })) as Json;
    const offer = await probe.ok('voice_rtc_set_local_description', { connection });
    const answer = await page.evaluate(async (description) => {
      const pc = (window as unknown as { pc: RTCPeerConnection }).pc;
      await pc.setRemoteDescription(description as RTCSessionDescriptionInit);
      await pc.setLocalDescription();
      return pc.localDescription!.toJSON();
    }, offer);
    await probe.ok('voice_rtc_set_remote_description', { connection, description: answer });

    // Candidates both ways until both sides are connected.
    const events: Json[] = [];
    const deadline = Date.now() + 20_000;
    let states = { native: '', browser: '' };
    while (Date.now() < deadline) {
      const fresh = await probe.events();
      events.push(...fresh);
      for (const event of fresh) {
        if (event.type === 'icecandidate' && event.candidate)
          await page.evaluate((c) => (window as unknown as { pc: RTCPeerConnection }).pc.addIceCandidate(c as RTCIceCandidateInit), event.candidate);
      }
      const theirs = await page.evaluate(() => (window as unknown as { candidates: unknown[] }).candidates.splice(0));
      for (const candidate of theirs) await probe.ok('voice_rtc_add_ice_candidate', { connection, candidate });
      const state = (await probe.ok('voice_rtc_state', { connection })) as Json;
      states = {
        native: state.connectionState as string,
        browser: await page.evaluate(() => (window as unknown as { pc: RTCPeerConnection }).pc.connectionState),
      };
      if (states.native === 'connected' && states.browser === 'connected' && events.some((e) => e.type === 'track')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(states).toEqual({ native: 'connected', browser: 'connected' });

    // Shell → Chromium: the page's 440 Hz tone written to the native sender's socket.
    const track = events.find((e) => e.type === 'track') as Json;
    const heard = await page.evaluate(
      async ({ media, remote }) => {
        const w = window as unknown as { analyser?: AnalyserNode; remoteStreams?: string[] };
        const rms = (samples: Int16Array) => Math.sqrt(samples.reduce((sum, v) => sum + v * v, 0) / Math.max(1, samples.length));
        const writer = new WebSocket(media);
        writer.binaryType = 'arraybuffer';
        await new Promise((resolve, reject) => {
          writer.onopen = resolve;
          writer.onerror = reject;
        });
        let sample = 0;
        const timer = setInterval(() => {
          const chunk = new Int16Array(960);
          for (let i = 0; i < chunk.length; i++, sample++) chunk[i] = Math.round(8000 * Math.sin((2 * Math.PI * 440 * sample) / 48000));
          writer.send(chunk.buffer);
        }, 20);
        // Chromium → shell: what the native receiver decodes, read from its socket.
        const reader = new WebSocket(remote);
        reader.binaryType = 'arraybuffer';
        const received: number[] = [];
        reader.onmessage = (e) => received.push(...new Int16Array(e.data as ArrayBuffer));
        await new Promise((r) => setTimeout(r, 3000));
        const data = new Float32Array(2048);
        w.analyser?.getFloatTimeDomainData(data);
        clearInterval(timer);
        writer.close();
        reader.close();
        const tail = Int16Array.from(received.slice(-48000));
        return {
          browserRms: Math.sqrt(data.reduce((sum, v) => sum + v * v, 0) / data.length),
          nativeRms: rms(tail),
          nativeSamples: received.length,
          remoteStreams: w.remoteStreams,
        };
      },
      { media: sent.media as string, remote: track.media as string },
    );
    // 8000 of 32767 is an RMS of about 0.17 at the browser; Chromium's tone at half scale is
    // about 11,600 at the shell.
    expect(heard.browserRms).toBeGreaterThan(0.05);
    expect(heard.nativeSamples).toBeGreaterThan(48000);
    expect(heard.nativeRms).toBeGreaterThan(3000);
    expect(heard.remoteStreams).toEqual(['desktop-mic']);

    await probe.ok('voice_rtc_close', { connection });
  });
});
