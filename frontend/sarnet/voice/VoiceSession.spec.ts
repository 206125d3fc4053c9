import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RosterEntry, VoiceRoster } from '../room/records.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import {
  FakeAudioContext,
  FakeDevices,
  FakePeerConnection,
  FakeStream,
  FakeTrack,
  fakePlatform,
  fakeSignaling,
  resetVoiceFakes,
} from '../../testing/voiceFakes.ts';
import { PRESENTATION_KEY } from './presentationSettings.ts';
import { MEDIA_NOT_ALLOWED, NO_WEBRTC, SIGNALING_RECONNECTING, VOICE_FAILED } from './voiceErrors.ts';
import { DEFAULT_ICE_SERVERS, OFFER_RESEND_MS, VoiceSession, type VoiceState } from './VoiceSession.ts';

const settle = async () => {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
};

const entry = (peerId: string, username = `user-${peerId}`): RosterEntry => ({ peerId, username });
const roster = (participants: RosterEntry[], signals: VoiceRoster['signals'] = [], cursor = 1): VoiceRoster => ({
  cursor,
  participants,
  signals,
});
const offer = (from: string, sdp = 'remote-offer') => ({ fromPeerId: from, type: 'offer', payload: JSON.stringify({ type: 'offer', sdp }) });
const answer = (from: string) => ({ fromPeerId: from, type: 'answer', payload: JSON.stringify({ type: 'answer', sdp: 'remote-answer' }) });
const ice = (from: string, n: number) => ({ fromPeerId: from, type: 'ice', payload: JSON.stringify({ candidate: `c${n}`, sdpMid: '0' }) });

/** A session with its fakes and every state it published. */
function setup(init: Parameters<typeof fakePlatform>[0] = {}) {
  const client = fakeSignaling();
  const { platform, devices } = fakePlatform({ ids: ['OWN-PEER'], ...init });
  const session = new VoiceSession(client, undefined, platform);
  const states: VoiceState[] = [];
  session.subscribe((s) => states.push(s));
  return { client, devices, session, states, platform };
}

async function joinedWith(others: RosterEntry[], init: Parameters<typeof fakePlatform>[0] = {}) {
  const ctx = setup(init);
  ctx.client.join.mockResolvedValueOnce(roster([entry('own-peer', 'me'), ...others]));
  expect(await ctx.session.join('space', 'room')).toBe(true);
  return ctx;
}

const links = () => FakePeerConnection.made;

beforeEach(() => {
  vi.useFakeTimers();
  resetVoiceFakes();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('VoiceSession join and leave', () => {
  it('joins with a lower-case peer id, names the user from the roster, and answers false while joining or connected', async () => {
    const ctx = setup();
    const pending = ctx.session.join('space', 'room');
    expect(ctx.session.snapshot.phase).toBe('joining');
    expect(await ctx.session.join('space', 'room')).toBe(false);
    ctx.client.join.mockResolvedValueOnce(roster([entry('own-peer', 'ana')]));
    expect(await pending).toBe(true);
    expect(ctx.client.join).toHaveBeenCalledWith('space', 'room', 'own-peer');
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', error: null });
    expect(ctx.session.snapshot.participants).toEqual([
      { connection: 'local', local: true, peerId: 'own-peer', speaking: false, streams: [], username: 'ana' },
    ]);
    expect(await ctx.session.join('space', 'room')).toBe(false);
    expect(ctx.client.join).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'no media capture', init: { devices: null } },
    { name: 'no peer connections', init: { webrtc: false } },
  ])('ends in the error phase with $name', async ({ init }) => {
    const ctx = setup(init);
    expect(await ctx.session.join('space', 'room')).toBe(false);
    expect(ctx.session.snapshot).toMatchObject({ phase: 'error', error: NO_WEBRTC, participants: [] });
    expect(ctx.client.join).not.toHaveBeenCalled();
  });

  it('uses the default STUN entry when the ICE list cannot be had, and the service list otherwise', async () => {
    const failing = setup();
    failing.client.iceServers.mockRejectedValueOnce(new Error('Sarnet service is unavailable.'));
    failing.client.join.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')]));
    expect(await failing.session.join('space', 'room')).toBe(true);
    expect(links()[0]!.configuration).toEqual({ iceServers: [...DEFAULT_ICE_SERVERS], iceCandidatePoolSize: 4 });
    expect(DEFAULT_ICE_SERVERS[0]!.urls).toMatch(/^stun:.+:3478$/);

    resetVoiceFakes();
    await joinedWith([entry('zz')]);
    expect(links()[0]!.configuration.iceServers).toEqual([{ urls: 'stun:service' }]);
  });

  it('a roster without the own peer names the user "You"', async () => {
    const ctx = setup();
    ctx.client.join.mockResolvedValueOnce(roster([entry('zz', 'zoe')]));
    await ctx.session.join('space', 'room');
    expect(ctx.session.snapshot.participants.map((p) => p.username)).toEqual(['You', 'zoe']);
  });

  it('stops a microphone that opens after the user left, and publishes nothing for it', async () => {
    const ctx = setup();
    ctx.devices.hold = true;
    const pending = ctx.session.join('space', 'room');
    await settle();
    expect(ctx.devices.userMedia).toHaveLength(1);
    await ctx.session.leave();
    const published = ctx.states.length;
    ctx.devices.release();
    expect(await pending).toBe(false);
    expect(ctx.devices.userMedia[0]!.stream.stopped).toBe(true);
    expect(ctx.states).toHaveLength(published);
    expect(ctx.client.join).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'a refused permission', failure: new DOMException('denied', 'NotAllowedError'), text: MEDIA_NOT_ALLOWED },
    { name: 'a failure without a message', failure: new Error(''), text: VOICE_FAILED },
    { name: 'the microphone check', failure: new Error('The selected microphone did not provide an audio track.'), text: 'The selected microphone did not provide an audio track.' },
  ])('a capture failure ($name) ends in the error phase without telling the node', async ({ failure, text }) => {
    const ctx = setup();
    ctx.devices.failure = failure;
    expect(await ctx.session.join('space', 'room')).toBe(false);
    expect(ctx.session.snapshot).toMatchObject({ phase: 'error', error: text });
    expect(ctx.client.leave).not.toHaveBeenCalled();
  });

  it('leaves after a join whose reply was lost, so the node keeps no ghost', async () => {
    const ctx = setup();
    ctx.client.join.mockRejectedValueOnce(new DOMException('signal timed out', 'TimeoutError'));
    expect(await ctx.session.join('space', 'room')).toBe(false);
    expect(ctx.session.snapshot).toMatchObject({ phase: 'error', error: 'signal timed out' });
    expect(ctx.client.leave).toHaveBeenCalledExactlyOnceWith('space', 'room', 'own-peer');
    expect(ctx.devices.userMedia[0]!.stream.stopped).toBe(true);
  });

  it('leave resets everything, closes the links and tells the node once; leave while idle clears the preview silently', async () => {
    const ctx = await joinedWith([entry('zz')]);
    await ctx.session.leave();
    expect(ctx.session.snapshot).toMatchObject({ phase: 'idle', participants: [], error: null });
    expect(links()[0]!.closed).toBe(true);
    expect(ctx.devices.userMedia[0]!.stream.stopped).toBe(true);
    expect(FakeAudioContext.made.some((c) => c.closed)).toBe(true);
    expect(ctx.client.leave).toHaveBeenCalledExactlyOnceWith('space', 'room', 'own-peer');

    ctx.client.peek.mockResolvedValueOnce([entry('p1', 'pia')]);
    await ctx.session.preview('space', 'room');
    expect(ctx.session.snapshot.participants).toHaveLength(1);
    await ctx.session.leave();
    expect(ctx.session.snapshot.participants).toEqual([]);
    expect(ctx.client.leave).toHaveBeenCalledTimes(1);
  });
});

describe('VoiceSession signalling', () => {
  it.each([
    { own: 'aaa', other: 'bbb', answers: false },
    { own: 'bbb', other: 'aaa', answers: true },
  ])('in a glare, own $own against $other answers: $answers', async ({ own, other, answers }) => {
    const ctx = setup({ ids: [own] });
    ctx.client.join.mockResolvedValueOnce(roster([entry(own), entry(other)]));
    await ctx.session.join('space', 'room');
    const pc = links()[0]!;
    pc.onnegotiationneeded?.();
    await settle();
    expect(ctx.client.sent.map((s) => [s.type, s.peerId, s.toPeerId])).toEqual([['offer', own, other]]);

    ctx.client.sync.mockResolvedValueOnce(roster([entry(own), entry(other)], [offer(other)], 2));
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    const types = ctx.client.sent.map((s) => s.type);
    if (answers) {
      expect(types).toEqual(['offer', 'answer']);
      expect(pc.rolledBack).toBe(1);
      expect(pc.signalingState).toBe('stable');
    } else {
      expect(types).toEqual(['offer']);
      expect(pc.signalingState).toBe('have-local-offer');
    }
    expect(ctx.session.snapshot.error).toBeNull();
  });

  it('sends an unanswered offer again until an answer comes, and drops the answers the copies bring', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const pc = links()[0]!;
    const inCall = roster([entry('own-peer'), entry('zz')]);
    ctx.client.sync.mockResolvedValue(inCall);
    pc.onnegotiationneeded?.();
    await settle();
    const offers = () => ctx.client.sent.filter((s) => s.type === 'offer').map((s) => JSON.parse(s.payload).sdp);
    await vi.advanceTimersByTimeAsync(OFFER_RESEND_MS - 100);
    expect(offers()).toEqual(['offer-0-1']);
    // The first answer was lost on the way: the same offer goes out again, and again.
    // (Polls run at 150 ms and every 800 ms after: the next one comes before a fourth copy.)
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS - 900);
    expect(offers()).toEqual(['offer-0-1', 'offer-0-1', 'offer-0-1']);

    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [answer('zz')], 2));
    await vi.advanceTimersByTimeAsync(800);
    expect(pc.signalingState).toBe('stable');
    // The copies' own answers follow; they answer nothing pending and change nothing.
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [answer('zz'), answer('zz')], 3));
    await vi.advanceTimersByTimeAsync(800);
    await vi.advanceTimersByTimeAsync(3 * OFFER_RESEND_MS);
    expect(offers()).toHaveLength(3);
    expect(ctx.states.filter((s) => s.error !== null)).toEqual([]);

    // A later offer answered in time goes out once.
    pc.onnegotiationneeded?.();
    await settle();
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [answer('zz')], 4));
    await vi.advanceTimersByTimeAsync(800);
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(offers()).toEqual(['offer-0-1', 'offer-0-1', 'offer-0-1', 'offer-0-2']);
    expect(pc.signalingState).toBe('stable');

    // Leaving ends the wait of an offer still pending.
    pc.onnegotiationneeded?.();
    await settle();
    await ctx.session.leave();
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(offers()).toHaveLength(5);
  });

  it('sends an unanswered offer again after the browser added its gathered candidates to it, and not a later offer in its place', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const pc = links()[0]!;
    ctx.client.sync.mockResolvedValue(roster([entry('own-peer'), entry('zz')]));
    const offerText = (version: number, extra = '') => `v=0\r\no=- 4611 ${version} IN IP4 127.0.0.1\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n${extra}`;
    pc.setLocalDescription = async () => {
      pc.localDescription = { type: 'offer', sdp: offerText(2) };
      pc.signalingState = 'have-local-offer';
    };
    pc.onnegotiationneeded?.();
    await settle();
    // Gathering moves the default address and adds candidate lines to the pending offer.
    const gathered = offerText(2, 'c=IN IP4 192.0.2.7\r\na=candidate:1 1 udp 2122260223 192.0.2.7 50000 typ host\r\n');
    pc.localDescription = { type: 'offer', sdp: gathered };
    await vi.advanceTimersByTimeAsync(OFFER_RESEND_MS);
    const offers = () => ctx.client.sent.filter((s) => s.type === 'offer').map((s) => JSON.parse(s.payload).sdp);
    expect(offers()).toEqual([offerText(2), gathered]);
    // A new offer (its origin's version moved) is not a copy of the old one.
    pc.localDescription = { type: 'offer', sdp: offerText(3) };
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(offers()).toHaveLength(2);
  });

  it('holds candidates until the remote description exists, then adds them in order', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const pc = links()[0]!;
    pc.onnegotiationneeded?.();
    await settle();
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [ice('zz', 1), ice('zz', 2)]));
    await vi.advanceTimersByTimeAsync(150);
    expect(pc.candidates).toEqual([]);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [answer('zz'), ice('zz', 3)]));
    await vi.advanceTimersByTimeAsync(800);
    expect(pc.candidates.map((c) => c.candidate)).toEqual(['c1', 'c2', 'c3']);
  });

  it('drops a signal from a peer outside the roster, and bad signals publish the voice error', async () => {
    const ctx = await joinedWith([entry('zz')]);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('stranger')]));
    await vi.advanceTimersByTimeAsync(150);
    expect(ctx.client.sent).toEqual([]);
    expect(links()).toHaveLength(1);
    expect(ctx.session.snapshot.error).toBeNull();

    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [answer('zz')]));
    await vi.advanceTimersByTimeAsync(800);
    // An answer without an offer of ours: the connection refuses it, the call goes on, and
    // the roster's own publication then clears the text again.
    expect(ctx.states.some((s) => s.error === 'Called in wrong state: stable')).toBe(true);
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', error: null });
  });

  it('sends local candidates as ice signals, restarts ICE on failure, and shows each link state', async () => {
    const ctx = await joinedWith([entry('zz', 'zoe')]);
    const pc = links()[0]!;
    pc.onicecandidate?.({ candidate: { toJSON: () => ({ candidate: 'mine', sdpMid: '0' }) } });
    pc.onicecandidate?.({ candidate: null });
    await settle();
    expect(ctx.client.sent).toEqual([
      { payload: '{"candidate":"mine","sdpMid":"0"}', peerId: 'own-peer', toPeerId: 'zz', type: 'ice' },
    ]);
    pc.setState('failed');
    expect(pc.restarts).toBe(1);
    expect(ctx.session.snapshot.participants[1]).toMatchObject({ connection: 'failed', username: 'zoe', local: false });
  });

  it('a peer gone from the roster loses its link, streams and speaking flag', async () => {
    const ctx = await joinedWith([entry('zz'), entry('yy')]);
    const [toZ] = links();
    const remote = new FakeStream([new FakeTrack('audio')]);
    remote.level = 40;
    toZ!.deliver(remote);
    await vi.advanceTimersByTimeAsync(140);
    expect(ctx.session.snapshot.participants.find((p) => p.peerId === 'zz')).toMatchObject({ speaking: true, streams: [remote] });

    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('yy')]));
    await vi.advanceTimersByTimeAsync(10);
    expect(toZ!.closed).toBe(true);
    expect(ctx.session.snapshot.participants.map((p) => p.peerId)).toEqual(['own-peer', 'yy']);
    // Back in the next roster it starts afresh: no old streams or flag.
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('yy'), entry('zz')]));
    await vi.advanceTimersByTimeAsync(800);
    expect(ctx.session.snapshot.participants.find((p) => p.peerId === 'zz')).toMatchObject({ speaking: false, streams: [] });
  });

  // A peer's new connection names another certificate, or, where one process's connections
  // share their certificate (the desktop shell's), another session id in its origin line.
  it.each([
    { what: 'another certificate', certificate: 'BB:02', session: '77' },
    { what: 'another session id, the same certificate', certificate: 'AA:01', session: '78' },
  ])('an offer from a new connection of the peer ($what) replaces its link; a renegotiation keeps it', async ({ certificate, session }) => {
    const ctx = await joinedWith([entry('zz')]);
    const [old] = links();
    const described = (certificate: string, version: number, session = '77') => `v=0\r\no=- ${session} ${version} IN IP4 127.0.0.1\r\na=fingerprint:sha-256 ${certificate}\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n`;
    const remote = new FakeStream([new FakeTrack('audio')]);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('zz', described('AA:01', 1))]));
    await vi.advanceTimersByTimeAsync(150);
    old!.deliver(remote);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('zz', described('AA:01', 2))], 2));
    await vi.advanceTimersByTimeAsync(800);
    expect(links()).toHaveLength(1);
    expect(ctx.session.snapshot.participants.find((p) => p.peerId === 'zz')).toMatchObject({ streams: [remote] });

    // The peer lost the room for a while and came back with a new connection.
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('zz', described(certificate, 1, session)), ice('zz', 1)], 3));
    await vi.advanceTimersByTimeAsync(800);
    expect(links()).toHaveLength(2);
    const fresh = links()[1]!;
    expect(old!.closed).toBe(true);
    expect(fresh.remoteDescription?.sdp).toBe(described(certificate, 1, session));
    expect(fresh.candidates.map((c) => c.candidate)).toEqual(['c1']);
    expect(fresh.senders.map((s) => s.track?.kind)).toEqual(['audio']);
    const answers = ctx.client.sent.filter((s) => s.type === 'answer');
    expect(answers).toHaveLength(3);
    expect(JSON.parse(answers[2]!.payload).sdp).toBe('answer-1');
    expect(ctx.session.snapshot.participants.find((p) => p.peerId === 'zz')).toMatchObject({ streams: [] });
    expect(ctx.session.snapshot.error).toBeNull();
    // The old link's negotiation, still under way as it was replaced, sends no offer.
    old!.onnegotiationneeded?.();
    await settle();
    expect(ctx.client.sent.filter((s) => s.type === 'offer')).toEqual([]);
  });

  it('polls 150 ms after joining, 800 ms after each poll, 2 000 ms after a failed one, and clears the reconnecting text', async () => {
    const ctx = await joinedWith([]);
    await vi.advanceTimersByTimeAsync(149);
    expect(ctx.client.sync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx.client.sync).toHaveBeenCalledExactlyOnceWith('space', 'room', 'own-peer', 1);
    ctx.client.sync.mockRejectedValueOnce(new Error('Dovrin request failed (503).'));
    ctx.client.join.mockRejectedValueOnce(new Error('Dovrin request failed (503).'));
    await vi.advanceTimersByTimeAsync(800);
    expect(ctx.client.sync).toHaveBeenCalledTimes(2);
    expect(ctx.client.join).toHaveBeenCalledTimes(2);
    expect(ctx.session.snapshot.error).toBe(`${SIGNALING_RECONNECTING}Dovrin request failed (503).`);
    await vi.advanceTimersByTimeAsync(1999);
    expect(ctx.client.sync).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(ctx.client.sync).toHaveBeenCalledTimes(3);
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', error: null });

    // A failed sync rescued by a fresh join goes on at the normal pace.
    ctx.client.sync.mockRejectedValueOnce(new Error('lost'));
    ctx.client.join.mockResolvedValueOnce(roster([entry('own-peer')], [], 9));
    await vi.advanceTimersByTimeAsync(800);
    expect(ctx.client.join).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(800);
    expect(ctx.client.sync).toHaveBeenLastCalledWith('space', 'room', 'own-peer', 9);
  });

  it('syncs go on at their pace while a round still works through its signals; later rounds wait their turn', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const [link] = links();
    // The answer's way to the node is slow: the round that took the offer waits on it.
    let release!: () => void;
    ctx.client.signal.mockImplementationOnce(async (_s, _r, signal) => {
      await new Promise<void>((resolve) => (release = resolve));
      ctx.client.sent.push(signal);
    });
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('zz')], 2));
    await vi.advanceTimersByTimeAsync(150);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [ice('zz', 1)], 3));
    ctx.client.sync.mockResolvedValue(roster([entry('own-peer'), entry('zz')], [], 3));
    await vi.advanceTimersByTimeAsync(3 * 800);
    // The node still hears from this peer, from the cursor each answer gave.
    expect(ctx.client.sync.mock.calls.map((call) => call[3])).toEqual([1, 2, 3, 3]);
    expect(link!.candidates).toEqual([]);
    release();
    await settle();
    expect(ctx.client.sent.map((s) => s.type)).toEqual(['answer']);
    expect(link!.candidates.map((c) => c.candidate)).toEqual(['c1']);
    expect(ctx.session.snapshot.error).toBeNull();
  });

  it('a call joined again does not wait for a round of the one left that still waits on the node', async () => {
    const ctx = await joinedWith([entry('zz')]);
    ctx.client.signal.mockImplementationOnce(() => new Promise<void>(() => undefined));
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')], [offer('zz')], 2));
    await vi.advanceTimersByTimeAsync(150);
    await ctx.session.leave();
    ctx.client.join.mockResolvedValueOnce(roster([entry('own-peer', 'me'), entry('yy')]));
    expect(await ctx.session.join('space', 'room')).toBe(true);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('yy')], [offer('yy')], 2));
    ctx.client.sync.mockResolvedValue(roster([entry('own-peer'), entry('yy')], [], 2));
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    expect(ctx.client.sent.filter((s) => s.type === 'answer').map((s) => s.toPeerId)).toEqual(['yy']);
  });

  it('a poll still under way when the user leaves changes nothing', async () => {
    const ctx = await joinedWith([]);
    let release!: (r: VoiceRoster) => void;
    ctx.client.sync.mockReturnValueOnce(new Promise((resolve) => (release = resolve)));
    await vi.advanceTimersByTimeAsync(150);
    await ctx.session.leave();
    const published = ctx.states.length;
    release(roster([entry('own-peer'), entry('zz')]));
    await vi.advanceTimersByTimeAsync(5000);
    expect(links()).toHaveLength(0);
    expect(ctx.states).toHaveLength(published);
    expect(ctx.client.sync).toHaveBeenCalledTimes(1);
  });

  it('refreshes the ICE list of every link after twelve hours, and again twelve hours later', async () => {
    // Twelve hours of fake 140 ms speaking ticks take too long to run through: the refresh
    // timer is taken from the timer calls and fired directly.
    const timers = vi.spyOn(globalThis, 'setTimeout');
    const ctx = await joinedWith([entry('zz')]);
    const refreshes = () => timers.mock.calls.filter(([, delay]) => delay === 43_200_000);
    expect(refreshes()).toHaveLength(1);
    ctx.client.iceServers.mockResolvedValue([{ urls: 'turn:new' }]);
    (refreshes()[0]![0] as () => void)();
    await settle();
    expect(links()[0]!.configuration).toEqual({ iceServers: [{ urls: 'turn:new' }], iceCandidatePoolSize: 4 });
    expect(refreshes()).toHaveLength(2);
    ctx.client.iceServers.mockRejectedValueOnce(new Error('offline'));
    (refreshes()[1]![0] as () => void)();
    await settle();
    expect(refreshes()).toHaveLength(3);
    timers.mockRestore();
  });
});

describe('VoiceSession microphone, mute and speaking', () => {
  it('routes the microphone through a gain stage and moves it smoothly on a volume change', async () => {
    const ctx = await joinedWith([]);
    const context = FakeAudioContext.made[0]!;
    const gain = context.gains[0]!;
    expect(gain.gain.value).toBe(1);
    await ctx.session.configure({ microphoneId: '', microphoneVolume: 150, speakerId: '', speakerVolume: 100 });
    expect(gain.gain.targets).toEqual([[1.5, 10, 0.015]]);
  });

  it.each([
    { name: 'without an audio context', init: { audio: false } },
    { name: 'when the gain stage cannot be built', init: {}, failGain: true },
  ])('sends the raw microphone $name', async ({ init, failGain }) => {
    FakeAudioContext.failGain = failGain === true;
    await joinedWith([entry('zz')], init);
    const [pc] = links();
    expect(pc!.senders.map((s) => s.track?.label)).toEqual(['Microphone default']);
  });

  it('a microphone change while connected keeps the mute state and swaps the track on the senders', async () => {
    const ctx = await joinedWith([entry('zz'), entry('yy')]);
    ctx.session.toggleMute();
    expect(ctx.session.snapshot.muted).toBe(true);
    const before = links().map((pc) => pc.senders[0]!.track);
    await ctx.session.configure({ microphoneId: 'mic-2', microphoneVolume: 100, speakerId: '', speakerVolume: 100 });
    const after = links().map((pc) => pc.senders[0]!.track!);
    expect(after[0]).not.toBe(before[0]);
    expect(after[0]).toBe(after[1]);
    expect(after[0]!.enabled).toBe(false);
    expect(links().map((pc) => pc.senders.length)).toEqual([1, 1]);
    expect(before[0]!.stopped).toBe(true);
    expect(ctx.devices.userMedia[1]!.constraints.audio).toMatchObject({ deviceId: { exact: 'mic-2' } });
    expect(ctx.session.snapshot).toMatchObject({ muted: true, error: null });
  });

  it('a microphone change while joining only affects the next capture', async () => {
    const ctx = setup();
    ctx.devices.hold = true;
    const pending = ctx.session.join('space', 'room');
    await settle();
    await ctx.session.configure({ microphoneId: 'mic-2', microphoneVolume: 100, speakerId: '', speakerVolume: 100 });
    ctx.devices.release();
    await pending;
    expect(ctx.devices.userMedia).toHaveLength(1);
    await ctx.session.leave();
    ctx.devices.hold = false;
    await ctx.session.join('space', 'room');
    expect(ctx.devices.userMedia[1]!.constraints.audio).toMatchObject({ deviceId: { exact: 'mic-2' } });
  });

  it('a failed microphone change keeps the call and shows the media error', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const track = links()[0]!.senders[0]!.track;
    ctx.devices.failure = new DOMException('denied', 'NotAllowedError');
    await ctx.session.configure({ microphoneId: 'mic-2', microphoneVolume: 100, speakerId: '', speakerVolume: 100 });
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', error: MEDIA_NOT_ALLOWED });
    expect(links()[0]!.senders[0]!.track).toBe(track);
  });

  it('a microphone change whose second device request is refused fails with that refusal and keeps the call', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const track = links()[0]!.senders[0]!.track;
    // The system first opens another input; asked again for the chosen one, it refuses.
    ctx.devices.reportDevice = 'mic-9';
    const original = ctx.devices.getUserMedia.bind(ctx.devices);
    ctx.devices.getUserMedia = async (constraints) => {
      const stream = await original(constraints);
      stream.getAudioTracks()[0]!.applyConstraints = async () => {
        throw new DOMException('denied', 'NotAllowedError');
      };
      return stream;
    };
    await ctx.session.configure({ microphoneId: 'mic-2', microphoneVolume: 100, speakerId: '', speakerVolume: 100 });
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', error: MEDIA_NOT_ALLOWED });
    expect(ctx.devices.userMedia[1]!.stream.stopped).toBe(true);
    expect(links()[0]!.senders[0]!.track).toBe(track);
  });

  it('mute works once the microphone is captured; deafen only while connected', async () => {
    const ctx = setup();
    ctx.session.toggleMute();
    ctx.session.toggleDeafen();
    expect(ctx.session.snapshot).toMatchObject({ muted: false, deafened: false });
    await ctx.session.join('space', 'room');
    ctx.session.toggleDeafen();
    ctx.session.toggleMute();
    expect(ctx.session.snapshot).toMatchObject({ muted: true, deafened: true });
    ctx.session.toggleMute();
    expect(ctx.session.snapshot.muted).toBe(false);
  });

  it('publishes speaking flags only when one changes', async () => {
    const ctx = await joinedWith([entry('zz')]);
    // A poll that never ends keeps the roster's own publications out of the count.
    ctx.client.sync.mockReturnValue(new Promise(() => undefined));
    const remote = new FakeStream([new FakeTrack('audio')]);
    links()[0]!.deliver(remote);
    const speaking = () => ctx.session.snapshot.participants.map((p) => p.speaking);
    remote.level = 5; // RMS 0.039
    await vi.advanceTimersByTimeAsync(140);
    expect(speaking()).toEqual([false, true]);
    const published = ctx.states.length;
    await vi.advanceTimersByTimeAsync(140 * 3);
    expect(ctx.states).toHaveLength(published);
    remote.level = 4; // RMS 0.031
    await vi.advanceTimersByTimeAsync(140);
    expect(speaking()).toEqual([false, false]);
    expect(ctx.states).toHaveLength(published + 1);
  });
});

describe('VoiceSession preview', () => {
  it('shows who is in the call every five seconds, and a join ends the repetition', async () => {
    const ctx = setup();
    ctx.client.peek.mockResolvedValue([entry('p1', 'pia')]);
    await ctx.session.preview('space', 'room');
    expect(ctx.session.snapshot.participants).toEqual([
      { connection: 'new', local: false, peerId: 'p1', speaking: false, streams: [], username: 'pia' },
    ]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(ctx.client.peek).toHaveBeenCalledTimes(2);
    await ctx.session.join('space', 'room');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(ctx.client.peek).toHaveBeenCalledTimes(2);
  });

  it('a peek that answers after the target changed is dropped; a successful peek clears an error', async () => {
    const ctx = setup({ devices: null });
    await ctx.session.join('space', 'room');
    expect(ctx.session.snapshot.phase).toBe('error');
    let release!: (p: RosterEntry[]) => void;
    ctx.client.peek.mockReturnValueOnce(new Promise((r) => (release = r)));
    const first = ctx.session.preview('space', 'room-a');
    ctx.client.peek.mockResolvedValueOnce([entry('b1', 'ben')]);
    await ctx.session.preview('space', 'room-b');
    release([entry('a1', 'amy')]);
    await first;
    expect(ctx.session.snapshot).toMatchObject({ phase: 'idle', error: null });
    expect(ctx.session.snapshot.participants.map((p) => p.username)).toEqual(['ben']);
  });
});

describe('VoiceSession camera and screen', () => {
  it('starts and stops the camera, adding it to every peer after the microphone', async () => {
    const ctx = await joinedWith([entry('zz')]);
    await ctx.session.toggleCamera();
    expect(ctx.devices.userMedia[1]!.constraints).toEqual({
      audio: false,
      video: { frameRate: { ideal: 30, max: 60 }, height: { ideal: 720 }, width: { ideal: 1280 } },
    });
    const camera = ctx.devices.userMedia[1]!.stream;
    expect(links()[0]!.senders.map((s) => s.track!.kind)).toEqual(['audio', 'video']);
    expect(ctx.session.snapshot).toMatchObject({ cameraOn: true });
    expect(ctx.session.snapshot.participants[0]!.streams).toEqual([camera]);
    await ctx.session.toggleCamera();
    expect(camera.stopped).toBe(true);
    expect(links()[0]!.senders.map((s) => s.track!.kind)).toEqual(['audio']);
    expect(ctx.session.snapshot).toMatchObject({ cameraOn: false });
    expect(ctx.session.snapshot.participants[0]!.streams).toEqual([]);
  });

  it.each([
    { name: 'camera', start: (s: VoiceSession) => s.toggleCamera(), stop: (s: VoiceSession) => s.toggleCamera(), kinds: ['video'] },
    { name: 'screen share', start: (s: VoiceSession) => s.toggleScreen(), stop: (s: VoiceSession) => s.toggleScreen(), kinds: ['video', 'audio'] },
  ])('a $name started in the call is sent on m-lines of its own, never on one the peer opened', async ({ start, stop, kinds }) => {
    const ctx = await joinedWith([entry('zz')]);
    const link = links()[0]!;
    // The peer's camera, or its share that has ended: m-lines this side only received on.
    const opened = [link.peerOpens('video'), link.peerOpens('audio')];
    await start(ctx.session);
    const added = link.transceivers.filter((t) => t.sender.track !== null && t.sender.track.label !== 'Gain output');
    expect(added.map((t) => [t.kind, t.direction])).toEqual(kinds.map((kind) => [kind, 'sendonly']));
    expect(opened.map((t) => [t.sender.track, t.direction])).toEqual([
      [null, 'recvonly'],
      [null, 'recvonly'],
    ]);
    // Stopped, each goes to inactive: nothing else about a negotiated m-line changes.
    await stop(ctx.session);
    expect(added.map((t) => t.direction)).toEqual(kinds.map(() => 'inactive'));
  });

  it('a link made later receives microphone, camera and screen in that order', async () => {
    const ctx = await joinedWith([]);
    await ctx.session.toggleCamera();
    await ctx.session.toggleScreen();
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')]));
    await vi.advanceTimersByTimeAsync(150);
    expect(links()[0]!.senders.map((s) => s.track!.label)).toEqual(['Gain output', 'Camera', 'Screen', 'Screen audio']);
  });

  it.each([
    { name: 'a second press', interrupt: (s: VoiceSession) => void s.toggleCamera() },
    { name: 'leaving', interrupt: (s: VoiceSession) => void s.leave() },
  ])('$name while the camera starts stops the stream that arrives', async ({ interrupt }) => {
    const ctx = await joinedWith([entry('zz')]);
    ctx.devices.hold = true;
    const start = ctx.session.toggleCamera();
    await settle();
    interrupt(ctx.session);
    const published = ctx.states.length;
    ctx.devices.release();
    await start;
    expect(ctx.devices.userMedia[1]!.stream.stopped).toBe(true);
    expect(ctx.session.snapshot.cameraOn).toBe(false);
    expect(ctx.states).toHaveLength(published);
    // The operation is over: the next press starts a camera again (when still in the call).
    ctx.devices.hold = false;
    await ctx.session.toggleCamera();
    expect(ctx.session.snapshot.cameraOn).toBe(ctx.session.snapshot.phase === 'connected');
  });

  it('a refused camera keeps the call and says why', async () => {
    const ctx = await joinedWith([]);
    ctx.devices.failure = new DOMException('denied', 'NotAllowedError');
    await ctx.session.toggleCamera();
    expect(ctx.session.snapshot).toMatchObject({ phase: 'connected', cameraOn: false, error: MEDIA_NOT_ALLOWED });
  });

  it('asks for the screen in the caller’s own call chain, then shares it with audio', async () => {
    const ctx = await joinedWith([entry('zz')]);
    const done = ctx.session.toggleScreen();
    expect(ctx.devices.displayMedia).toHaveLength(1);
    expect(ctx.devices.displayMedia[0]!.constraints).toEqual({
      audio: true,
      video: { frameRate: { ideal: 30, max: 30 }, height: { ideal: 1080, max: 1080 }, width: { ideal: 1920, max: 1920 } },
    });
    await done;
    await settle();
    expect(ctx.session.snapshot).toMatchObject({ screenOn: true, screenAudio: true, error: null });
    const video = ctx.devices.displayMedia[0]!.stream.getVideoTracks()[0]!;
    expect(video.contentHint).toBe('detail');
    const sender = links()[0]!.senders.find((s) => s.track === video)!;
    expect(sender.parameters).toEqual({
      degradationPreference: 'maintain-resolution',
      encodings: [{ maxBitrate: 12_000_000, maxFramerate: 30, priority: 'high', scaleResolutionDownBy: 1 }],
    });
  });

  it("stops the share once when the system's own control ends it", async () => {
    const ctx = await joinedWith([entry('zz')]);
    await ctx.session.toggleScreen();
    const stream = ctx.devices.displayMedia[0]!.stream;
    const tones = vi.spyOn(FakeAudioContext.prototype, 'createBufferSource');
    stream.getVideoTracks()[0]!.endFromSystem();
    stream.getVideoTracks()[0]!.endFromSystem();
    expect(ctx.session.snapshot).toMatchObject({ screenOn: false, screenAudio: false });
    expect(links()[0]!.senders.map((s) => s.track!.kind)).toEqual(['audio']);
    expect(stream.stopped).toBe(true);
    // One "screen-off" sound.
    expect(tones).toHaveBeenCalledTimes(1);
    tones.mockRestore();
  });

  it.each([
    { name: 'exact accepted', refuse: [], applied: ['exact'] },
    { name: 'exact refused', refuse: [0], applied: ['exact', 'ideal'] },
    { name: 'only the frame rate', refuse: [0, 1], applied: ['exact', 'ideal', 'fps'] },
    { name: 'nothing accepted', refuse: [0, 1, 2], applied: ['exact', 'ideal', 'fps'] },
  ])('constraint fallback: $name', async ({ refuse, applied }) => {
    const ctx = await joinedWith([]);
    const original = ctx.devices.getDisplayMedia;
    ctx.devices.getDisplayMedia = (c) =>
      original(c).then((stream) => {
        stream.getVideoTracks()[0]!.refuse = new Set(refuse);
        return stream;
      });
    await ctx.session.toggleScreen();
    const track = ctx.devices.displayMedia[0]!.stream.getVideoTracks()[0]!;
    const kind = (c: MediaTrackConstraints) =>
      'width' in c ? ((c.width as ConstrainULongRange).min === undefined ? 'ideal' : 'exact') : 'fps';
    expect(track.applied.map(kind)).toEqual(applied);
    expect(track.applied.at(-1)).toEqual(
      { exact: { frameRate: { min: 30, ideal: 30, max: 30 }, height: { min: 1080, ideal: 1080, max: 1080 }, width: { min: 1920, ideal: 1920, max: 1920 } },
        ideal: { frameRate: { ideal: 30, max: 30 }, height: { ideal: 1080, max: 1080 }, width: { ideal: 1920, max: 1920 } },
        fps: { frameRate: { ideal: 30, max: 30 } } }[applied.at(-1)!],
    );
    expect(ctx.session.snapshot.screenOn).toBe(true);
  });

  it.each([
    { name: 'full parameters accepted', refuse: [], encoding: { maxBitrate: 12_000_000, maxFramerate: 30, priority: 'high', scaleResolutionDownBy: 1 } },
    { name: 'reduced second attempt', refuse: [0], encoding: { maxFramerate: 30, scaleResolutionDownBy: 1 } },
    { name: 'both refused', refuse: [0, 1], encoding: {} },
  ])('sender parameters: $name', async ({ refuse, encoding }) => {
    const ctx = await joinedWith([]);
    await ctx.session.toggleScreen();
    FakePeerConnection.senderRefusals = new Set(refuse);
    ctx.client.sync.mockResolvedValueOnce(roster([entry('own-peer'), entry('zz')]));
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    const sender = links()[0]!.senders.find((s) => s.track!.label === 'Screen')!;
    expect(sender.tried).toHaveLength(Math.min(refuse.length + 1, 2));
    expect(sender.parameters.encodings).toEqual([encoding]);
  });

  it('configurePresentation stores and publishes only a change, and re-applies it to a running share', async () => {
    const storage = new MemoryStorage();
    const ctx = await joinedWith([entry('zz')], { storage });
    const published = ctx.states.length;
    await ctx.session.configurePresentation({ fps: 31, resolution: 1000 });
    expect(ctx.states).toHaveLength(published);
    expect(storage.getItem(PRESENTATION_KEY)).toBeNull();

    await ctx.session.toggleScreen();
    await settle();
    const video = ctx.devices.displayMedia[0]!.stream.getVideoTracks()[0]!;
    const sender = links()[0]!.senders.find((s) => s.track === video)!;
    const applied = video.applied.length;
    await ctx.session.configurePresentation({ fps: 60, resolution: 1440 });
    expect(storage.getItem(PRESENTATION_KEY)).toBe('{"fps":60,"resolution":1440}');
    expect(ctx.session.snapshot.presentation).toEqual({ fps: 60, resolution: 1440 });
    expect(video.contentHint).toBe('motion');
    expect(video.applied.slice(applied)[0]).toEqual({
      frameRate: { min: 60, ideal: 60, max: 60 },
      height: { min: 1440, ideal: 1440, max: 1440 },
      width: { min: 2560, ideal: 2560, max: 2560 },
    });
    expect(sender.parameters.encodings[0]).toMatchObject({ maxBitrate: 24_300_000, maxFramerate: 60 });
  });

  it('a new session starts from the stored presentation settings', () => {
    const storage = new MemoryStorage({ [PRESENTATION_KEY]: '{"fps":45,"resolution":1260}' });
    const { platform } = fakePlatform({ storage, devices: new FakeDevices() });
    expect(new VoiceSession(fakeSignaling(), undefined, platform).snapshot.presentation).toEqual({ fps: 30, resolution: 1080 });
  });
});
