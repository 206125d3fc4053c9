import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RosterEntry, VoiceRoster } from '../../room/records.ts';
import { FakeMedia, FakeMediaStream, FakeShell } from '../../../testing/shellCallFakes.ts';
import { FakeStream, FakeTrack, fakePlatform, fakeSignaling, resetVoiceFakes } from '../../../testing/voiceFakes.ts';
import { VoiceRoomFake } from '../../../testing/voiceRoomFake.ts';
import { OFFER_RESEND_MS, VoiceSession } from '../VoiceSession.ts';
import { INVALID_ANSWER } from './rtcRecords.ts';
import { shell_peer_connection_class, type ShellPeerConnection, type ShellSender } from './ShellPeerConnection.ts';

const settle = async () => {
  for (let i = 0; i < 80; i += 1) await Promise.resolve();
};

const MEDIA = 'ws://127.0.0.1:41234/0123456789abcdefXYZ';

function connectionWith(configuration: RTCConfiguration = { iceServers: [{ urls: 'stun:a' }] }) {
  const shell = new FakeShell();
  const media = new FakeMedia();
  const Connection = shell_peer_connection_class({ transport: shell, media });
  const pc = new Connection(configuration) as unknown as ShellPeerConnection;
  return { shell, media, pc, Connection };
}

/** Every handler of the connection, recording what it was given. */
function record(pc: ShellPeerConnection) {
  const seen: string[] = [];
  pc.onicecandidate = (e) => seen.push(`ice:${e.candidate ? e.candidate.candidate : 'done'}`);
  pc.onnegotiationneeded = () => seen.push('negotiationneeded');
  pc.onconnectionstatechange = () => seen.push(`connection:${pc.connectionState}`);
  pc.onsignalingstatechange = () => seen.push(`signaling:${pc.signalingState}`);
  pc.ontrack = (e) => seen.push(`track:${e.track.kind}:${e.streams.length}`);
  return seen;
}

// ---- the session over this connection ----

const entry = (peerId: string): RosterEntry => ({ peerId, username: `user-${peerId}` });
const roster = (participants: RosterEntry[], signals: VoiceRoster['signals'] = [], cursor = 1): VoiceRoster => ({
  cursor,
  participants,
  signals,
});
const described = (from: string, type: 'offer' | 'answer', sdp: string) => ({
  fromPeerId: from,
  type,
  payload: JSON.stringify({ type, sdp }),
});

async function desktopCall(own: string, other: string) {
  const shell = new FakeShell();
  const media = new FakeMedia();
  const { platform } = fakePlatform({ ids: [own] });
  platform.peerConnection = () => shell_peer_connection_class({ transport: shell, media });
  const client = fakeSignaling();
  const session = new VoiceSession(client, undefined, platform);
  client.join.mockResolvedValueOnce(roster([entry(own), entry(other)]));
  expect(await session.join('space', 'room')).toBe(true);
  await settle();
  const poll = async (signals: VoiceRoster['signals']) => {
    client.sync.mockResolvedValueOnce(roster([entry(own), entry(other)], signals));
    await vi.advanceTimersByTimeAsync(800);
    await settle();
  };
  const sent = () => client.sent.map((s) => `${s.type}:${s.type === 'ice' ? s.payload : JSON.parse(s.payload).sdp}`);
  return { shell, media, session, client, poll, sent };
}

/** A desktop user of `room`, its connections run by a shell of its own. */
async function desktopInRoom(room: VoiceRoomFake, own: string) {
  const shell = new FakeShell();
  const { platform } = fakePlatform({ ids: [own] });
  platform.peerConnection = () => shell_peer_connection_class({ transport: shell, media: new FakeMedia() });
  const client = room.client(`user-${own}`);
  const session = new VoiceSession(client, undefined, platform);
  expect(await session.join('space', 'room')).toBe(true);
  await settle();
  const sent = () => client.sent.map((s) => `${s.type}:${JSON.parse(s.payload).sdp}`);
  return { shell, session, client, sent };
}

/** Two desktops in one room whose first negotiation has settled. */
async function twoSettledDesktops() {
  const room = new VoiceRoomFake();
  const first = await desktopInRoom(room, 'aaa');
  const second = await desktopInRoom(room, 'bbb');
  await vi.advanceTimersByTimeAsync(2400);
  await settle();
  expect([first.shell.connection().state, second.shell.connection().state]).toEqual(['stable', 'stable']);
  return { room, first, second };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetVoiceFakes();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a call of the desktop over shell-run connections', () => {
  it.each([
    { own: 'aaa', other: 'bbb', polite: false },
    { own: 'bbb', other: 'aaa', polite: true },
  ])('in a glare, own $own against $other: polite $polite', async ({ own, other, polite }) => {
    const call = await desktopCall(own, other);
    // The microphone's track made the shell ask for a negotiation: our offer went out.
    expect(call.sent()).toEqual(['offer:offer-conn-1-1']);
    expect(call.shell.connection().senders.size).toBe(1);

    await call.poll([described(other, 'offer', 'their-offer')]);
    const shellSide = call.shell.connection();
    if (polite) {
      // The crossing offer rolled ours back, in the shell as on the page, and was answered.
      expect(call.sent()).toEqual(['offer:offer-conn-1-1', 'answer:answer-conn-1']);
      expect(shellSide.rolledBack).toBe(1);
      expect(shellSide.state).toBe('stable');
      const lastLocal = call.shell.calls.filter((c) => c.name === 'voice_rtc_set_local_description').at(-1)!;
      expect(lastLocal.args).toEqual({ connection: 'conn-1' });
    } else {
      expect(call.sent()).toEqual(['offer:offer-conn-1-1']);
      expect(call.shell.names()).not.toContain('voice_rtc_set_remote_description');
      expect(shellSide.state).toBe('have-local-offer');
      await call.poll([described(other, 'answer', 'their-answer')]);
      expect(shellSide.state).toBe('stable');
    }
    expect(call.session.snapshot.error).toBeNull();
  });

  it('two desktops joining in the same poll: both offer, the polite one yields and answers, and both settle', async () => {
    const room = new VoiceRoomFake();
    // A node slow to pass signals on: each side has made its offer before it sees the other's.
    room.holdSignals = true;
    const impolite = await desktopInRoom(room, 'aaa');
    const polite = await desktopInRoom(room, 'bbb');
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    expect([impolite.sent(), polite.sent()]).toEqual([['offer:offer-conn-1-1'], ['offer:offer-conn-1-1']]);
    expect([impolite.shell.connection().state, polite.shell.connection().state]).toEqual(['have-local-offer', 'have-local-offer']);

    room.holdSignals = false;
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(polite.shell.connection().rolledBack).toBe(1);
    expect(polite.sent()).toEqual(['offer:offer-conn-1-1', 'answer:answer-conn-1']);
    expect(impolite.shell.connection().rolledBack).toBe(0);
    expect([impolite.shell.connection().state, polite.shell.connection().state]).toEqual(['stable', 'stable']);
    // The impolite side's offer was answered: it is not sent again, and nothing else is.
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(impolite.sent()).toEqual(['offer:offer-conn-1-1']);
    expect(polite.sent()).toHaveLength(2);
    expect([impolite.session.snapshot.error, polite.session.snapshot.error]).toEqual([null, null]);
  });

  it('joined in the poll that brings the first offer, a desktop answers it and sends no answer as an offer', async () => {
    const room = new VoiceRoomFake();
    const first = await desktopInRoom(room, 'aaa');
    const second = await desktopInRoom(room, 'bbb');
    // The first one's poll makes its link, whose microphone asks for a negotiation, and
    // brings the second one's offer along: the answer goes first, then our own offer.
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    expect(first.sent()).toEqual(['answer:answer-conn-1', 'offer:offer-conn-1-1']);
    for (const signal of [...first.client.sent, ...second.client.sent]) expect(JSON.parse(signal.payload).type).toBe(signal.type);
    await vi.advanceTimersByTimeAsync(1600);
    await settle();
    expect([first.shell.connection().state, second.shell.connection().state]).toEqual(['stable', 'stable']);
    expect([first.session.snapshot.error, second.session.snapshot.error]).toEqual([null, null]);
  });

  it('a lost answer: the unanswered offer goes out again, its copy is answered, and both settle', async () => {
    const { room, first, second } = await twoSettledDesktops();
    const [firstMark, secondMark] = [first.sent().length, second.sent().length];

    // A renegotiation (a camera, a refresh) whose answer the node loses.
    room.dropAnswers = 1;
    second.shell.emit({ connection: 'conn-1', type: 'negotiationneeded' });
    await vi.advanceTimersByTimeAsync(OFFER_RESEND_MS - 200);
    await settle();
    const offer = second.sent().slice(secondMark);
    expect(offer).toHaveLength(1);
    expect(first.sent().slice(firstMark)).toEqual(['answer:answer-conn-1']);
    expect(room.droppedAnswers).toBe(1);
    expect(second.shell.connection().state).toBe('have-local-offer');

    await vi.advanceTimersByTimeAsync(1600);
    await settle();
    expect(second.sent().slice(secondMark)).toEqual([offer[0], offer[0]]);
    expect(first.sent().slice(firstMark)).toEqual(['answer:answer-conn-1', 'answer:answer-conn-1']);
    expect([first.shell.connection().state, second.shell.connection().state]).toEqual(['stable', 'stable']);
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(second.sent().slice(secondMark)).toHaveLength(2);
    expect([first.session.snapshot.error, second.session.snapshot.error]).toEqual([null, null]);
  });

  it('a copy of an answered offer that comes while our own offer is pending gets the answer it had, so the offerer takes its next answer at once', async () => {
    const { room, first, second } = await twoSettledDesktops();

    // The second one renegotiates (a screen share) while the first is slow to take offers:
    // the offer goes out again before its answer comes.
    first.shell.stalled.add('voice_rtc_set_remote_description');
    const secondMark = second.sent().length;
    second.shell.emit({ connection: 'conn-1', type: 'negotiationneeded' });
    await vi.advanceTimersByTimeAsync(OFFER_RESEND_MS + 200);
    await settle();
    const share = second.sent().slice(secondMark);
    expect(share).toEqual([share[0], share[0]]);
    // Once it has answered, the first one starts a camera: its own offer is pending when the copy comes.
    const firstMark = first.sent().length;
    first.shell.emit({ connection: 'conn-1', type: 'negotiationneeded' });
    first.shell.release();
    await settle();
    for (let poll = 0; poll < 4; poll += 1) {
      await vi.advanceTimersByTimeAsync(800);
      await settle();
    }
    const answer = first.sent().slice(firstMark)[0]!;
    expect(answer).toMatch(/^answer:/);
    expect(first.sent().slice(firstMark).filter((s) => s === answer)).toHaveLength(2);
    expect([first.shell.connection().state, second.shell.connection().state]).toEqual(['stable', 'stable']);

    // The share ends: that offer's answer is taken when it comes, not dropped as owed to the copy.
    const endMark = second.sent().length;
    second.shell.emit({ connection: 'conn-1', type: 'negotiationneeded' });
    await settle();
    await vi.advanceTimersByTimeAsync(1600);
    await settle();
    expect(second.shell.connection().state).toBe('stable');
    await vi.advanceTimersByTimeAsync(2 * OFFER_RESEND_MS);
    expect(second.sent().slice(endMark)).toHaveLength(1);
    expect([first.session.snapshot.error, second.session.snapshot.error]).toEqual([null, null]);
  });

  it('recovers from a lost answer: the failed link restarts ICE and offers again once stable', async () => {
    const call = await desktopCall('bbb', 'aaa');
    expect(call.sent()).toEqual(['offer:offer-conn-1-1']);
    // The answer to that offer never comes; the connection fails while our offer is pending.
    call.shell.emit({ connection: 'conn-1', type: 'connectionstatechange', connectionState: 'failed' });
    await settle();
    expect(call.shell.connection().restarts).toBe(1);
    expect(call.sent()).toEqual(['offer:offer-conn-1-1']);
    expect(call.session.snapshot.participants[1]!.connection).toBe('failed');

    // The other side offers again; we yield, answer, and our waiting negotiation goes out.
    await call.poll([described('aaa', 'offer', 'their-restart')]);
    expect(call.sent()).toEqual(['offer:offer-conn-1-1', 'answer:answer-conn-1', 'offer:offer-conn-1-2']);
    await call.poll([described('aaa', 'answer', 'their-answer')]);
    expect(call.shell.connection().state).toBe('stable');
    call.shell.emit({ connection: 'conn-1', type: 'connectionstatechange', connectionState: 'connected' });
    expect(call.session.snapshot.participants[1]!.connection).toBe('connected');
    expect(call.session.snapshot.error).toBeNull();
  });

  it('an offer the shell refuses to answer keeps its sentence shown, over later rounds, until a later offer is answered', async () => {
    const call = await desktopCall('bbb', 'aaa');
    await call.poll([described('aaa', 'answer', 'their-answer')]);
    const refused = 'The local description was refused: transceiver direction changes are not implemented. Media 2';
    call.shell.failures.set('voice_rtc_set_local_description', refused);
    await call.poll([described('aaa', 'offer', 'their-share')]);
    // No answer went out: the peer's change waits, and the call says why.
    expect(call.sent()).toEqual(['offer:offer-conn-1-1']);
    expect(call.session.snapshot.error).toBe(refused);
    await call.poll([]);
    expect(call.session.snapshot.error).toBe(refused);

    await call.poll([described('aaa', 'offer', 'their-next')]);
    expect(call.sent()).toEqual(['offer:offer-conn-1-1', 'answer:answer-conn-1']);
    expect(call.session.snapshot.error).toBeNull();
  });

  it('refreshes the ICE servers of a connected link, and a later failure restarts ICE with a new offer', async () => {
    const timers = vi.spyOn(globalThis, 'setTimeout');
    const call = await desktopCall('aaa', 'bbb');
    await call.poll([described('bbb', 'answer', 'their-answer')]);
    call.shell.emit({ connection: 'conn-1', type: 'connectionstatechange', connectionState: 'connected' });
    call.client.iceServers.mockResolvedValue([{ urls: 'turn:new', username: 'u', credential: 'c' }]);
    const refresh = timers.mock.calls.find(([, delay]) => delay === 43_200_000)!;
    (refresh[0] as () => void)();
    await settle();
    expect(call.shell.connection().configuration).toEqual({
      iceServers: [{ urls: 'turn:new', username: 'u', credential: 'c' }],
      iceCandidatePoolSize: 4,
    });
    // The new servers wait for the next gathering: the connected link is left as it is.
    expect(call.shell.names().filter((n) => /restart_ice|set_local_description|close/.test(n))).toEqual(['voice_rtc_set_local_description']);
    expect(call.session.snapshot.participants[1]!.connection).toBe('connected');

    call.shell.emit({ connection: 'conn-1', type: 'connectionstatechange', connectionState: 'failed' });
    await settle();
    const names = call.shell.names();
    expect(names.slice(names.indexOf('voice_rtc_restart_ice'))).toEqual(['voice_rtc_restart_ice', 'voice_rtc_set_local_description']);
    expect(call.sent()).toEqual(['offer:offer-conn-1-1', 'offer:offer-conn-1-2']);
  });

  it('sends the shell’s candidates as ice signals and plays a remote track through the session', async () => {
    const call = await desktopCall('aaa', 'bbb');
    const line = 'candidate:1 1 udp 2122260223 192.0.2.1 50000 typ host ufrag abcd';
    call.shell.emit({ connection: 'conn-1', type: 'icecandidate', candidate: { candidate: line, sdpMid: '0', sdpMLineIndex: 0 } });
    call.shell.emit({ connection: 'conn-1', type: 'icecandidate', candidate: null });
    await settle();
    expect(call.client.sent.filter((s) => s.type === 'ice').map((s) => JSON.parse(s.payload))).toEqual([
      { candidate: line, sdpMid: '0', sdpMLineIndex: 0, usernameFragment: 'abcd' },
    ]);
    call.shell.emit({ connection: 'conn-1', type: 'track', track: { id: 't1', kind: 'audio' }, streams: ['s1'], media: MEDIA });
    expect(call.media.inlets.map((i) => [i.kind, i.address])).toEqual([['audio', MEDIA]]);
    expect(call.session.snapshot.participants[1]!.streams).toHaveLength(1);
  });
});

describe('ShellPeerConnection', () => {
  it('holds the shell’s events of a connection whose open is not answered yet', async () => {
    const { shell, pc } = connectionWith();
    const seen = record(pc);
    shell.emit({ connection: 'conn-1', type: 'icecandidate', candidate: { candidate: 'candidate:early', sdpMid: '0', sdpMLineIndex: 0 } });
    shell.emit({ connection: 'conn-9', type: 'negotiationneeded' });
    await settle();
    expect(seen).toEqual(['ice:candidate:early']);
    expect(shell.calls[0]).toEqual({
      name: 'voice_rtc_open',
      args: { configuration: { iceServers: [{ urls: 'stun:a' }] } },
    });
  });

  it('passes candidates on in the order asked, the early ones held by the shell until the remote description', async () => {
    const { shell, pc } = connectionWith();
    const c = (n: number) => ({ candidate: `candidate:${n}`, sdpMid: '0', sdpMLineIndex: 0 });
    await pc.addIceCandidate(c(1));
    expect(pc.remoteDescription).toBeNull();
    const described = pc.setRemoteDescription({ type: 'offer', sdp: 'their-offer' });
    const second = pc.addIceCandidate(c(2));
    const done = pc.addIceCandidate({ candidate: '', sdpMid: '0' });
    await Promise.all([described, second, done]);
    expect(shell.names().slice(1)).toEqual([
      'voice_rtc_add_ice_candidate',
      'voice_rtc_set_remote_description',
      'voice_rtc_add_ice_candidate',
      'voice_rtc_add_ice_candidate',
    ]);
    expect(shell.connection().applied).toEqual([c(1), c(2), null]);
    expect(pc.remoteDescription).toMatchObject({ type: 'offer', sdp: 'their-offer' });
    await expect(pc.addIceCandidate({ candidate: 'not a candidate line', sdpMid: '0' })).rejects.toThrow(TypeError);
    await expect(pc.addIceCandidate({ candidate: 'candidate:3' })).rejects.toThrow(TypeError);
    expect(shell.names()).toHaveLength(5);
  });

  it.each([
    { step: 'a remote answer in stable', run: (pc: ShellPeerConnection) => pc.setRemoteDescription({ type: 'answer', sdp: 'x' }) },
    { step: 'a local answer in stable', run: (pc: ShellPeerConnection) => pc.setLocalDescription({ type: 'answer', sdp: 'x' }) },
    { step: 'a remote rollback in stable', run: (pc: ShellPeerConnection) => pc.setRemoteDescription({ type: 'rollback', sdp: '' }) },
    { step: 'an answer made in stable', run: (pc: ShellPeerConnection) => pc.createAnswer() },
  ])('refuses $step as a browser does, without asking the shell', async ({ run }) => {
    const { shell, pc } = connectionWith();
    await expect(run(pc)).rejects.toMatchObject({ name: 'InvalidStateError' });
    expect(shell.names()).toEqual(['voice_rtc_open']);
    expect(pc.signalingState).toBe('stable');
  });

  it('moves descriptions and signalling state as each step settles, and a polite rollback restores the last ones', async () => {
    const { pc } = connectionWith();
    const seen = record(pc);
    await pc.setLocalDescription();
    expect(pc.signalingState).toBe('have-local-offer');
    expect(JSON.parse(JSON.stringify(pc.localDescription))).toEqual({ type: 'offer', sdp: 'offer-conn-1-1' });
    await pc.setRemoteDescription({ type: 'answer', sdp: 'their-answer' });
    expect([pc.currentLocalDescription?.sdp, pc.currentRemoteDescription?.sdp]).toEqual(['offer-conn-1-1', 'their-answer']);
    await pc.setLocalDescription();
    await pc.setRemoteDescription({ type: 'offer', sdp: 'crossing-offer' });
    // The pending offer is gone; the last agreed local description shows again.
    expect(pc.localDescription?.sdp).toBe('offer-conn-1-1');
    expect(pc.signalingState).toBe('have-remote-offer');
    await pc.setLocalDescription();
    expect([pc.signalingState, pc.localDescription?.type, pc.remoteDescription?.sdp]).toEqual(['stable', 'answer', 'crossing-offer']);
    expect(seen).toEqual([
      'signaling:have-local-offer',
      'signaling:stable',
      'signaling:have-local-offer',
      'signaling:have-remote-offer',
      'signaling:stable',
    ]);
  });

  it.each([
    { name: 'a sentence of the shell', answer: undefined, failure: 'The call connection could not set that description.', message: 'The call connection could not set that description.' },
    { name: 'an answer of the wrong type', answer: { type: 'answer', sdp: 'x' }, failure: undefined, message: INVALID_ANSWER },
    { name: 'an answer without text', answer: { type: 'offer', sdp: '' }, failure: undefined, message: INVALID_ANSWER },
    { name: 'no answer', answer: null, failure: undefined, message: INVALID_ANSWER },
  ])('a local description refused with $name leaves the state as it was', async ({ answer, failure, message }) => {
    const { shell, pc } = connectionWith();
    if (failure !== undefined) shell.failures.set('voice_rtc_set_local_description', failure);
    else shell.answers.set('voice_rtc_set_local_description', answer);
    await expect(pc.setLocalDescription()).rejects.toThrow(message);
    expect([pc.signalingState, pc.localDescription]).toEqual(['stable', null]);
    // The chain goes on after a failed step.
    await pc.setLocalDescription();
    expect(pc.signalingState).toBe('have-local-offer');
  });

  it('a connection whose open fails shows failed and refuses its steps with the sentence', async () => {
    const { shell, pc } = connectionWith();
    shell.answers.set('voice_rtc_open', { connection: 42 });
    const seen = record(pc);
    await expect(pc.setLocalDescription()).rejects.toThrow(INVALID_ANSWER);
    expect(pc.connectionState).toBe('failed');
    expect(seen).toEqual(['connection:failed']);

    const other = connectionWith();
    other.shell.failures.set('voice_rtc_open', 'Calls are not available in this desktop client.');
    await expect(other.pc.createOffer()).rejects.toThrow('Calls are not available in this desktop client.');
  });

  it.each([
    { event: { type: 'icecandidate', candidate: { candidate: 'candidate:late', sdpMid: '0', sdpMLineIndex: 0 } } },
    { event: { type: 'negotiationneeded' } },
    { event: { type: 'connectionstatechange', connectionState: 'connected' } },
    { event: { type: 'track', track: { id: 't', kind: 'audio' }, streams: ['s'], media: MEDIA } },
  ])('ignores a $event.type event for a closed connection', async ({ event }) => {
    const { shell, media, pc } = connectionWith();
    await settle();
    const seen = record(pc);
    pc.close();
    pc.close();
    shell.emit({ connection: 'conn-1', ...event });
    await settle();
    expect(seen).toEqual([]);
    expect(media.inlets).toEqual([]);
    expect([pc.signalingState, pc.connectionState]).toEqual(['closed', 'closed']);
    expect(shell.names().filter((n) => n === 'voice_rtc_close')).toHaveLength(1);
    await expect(pc.setLocalDescription()).rejects.toMatchObject({ name: 'InvalidStateError' });
    expect(() => pc.addTrack(new FakeTrack('audio') as unknown as MediaStreamTrack)).toThrow('closed');
  });

  it('closed before its open is answered, a connection is closed in the shell once it exists', async () => {
    const { shell, pc } = connectionWith();
    pc.close();
    await settle();
    expect(shell.names()).toEqual(['voice_rtc_open', 'voice_rtc_close']);
    expect(shell.connection().state).toBe('closed');
  });

  it('a close reaches the shell at once while a step waits for its answer, and every waiting step ends', async () => {
    const { shell, media, pc } = connectionWith();
    await settle();
    shell.stalled.add('voice_rtc_set_remote_description');
    const offer = pc.setRemoteDescription({ type: 'offer', sdp: 'their-offer' });
    const answer = pc.setLocalDescription();
    pc.addTrack(new FakeTrack('audio') as unknown as MediaStreamTrack);
    await settle();
    pc.close();
    await settle();
    expect(shell.names()).toEqual(['voice_rtc_open', 'voice_rtc_set_remote_description', 'voice_rtc_close']);
    expect(shell.connection().state).toBe('closed');
    await expect(offer).rejects.toMatchObject({ name: 'InvalidStateError' });
    await expect(answer).rejects.toMatchObject({ name: 'InvalidStateError' });
    // The late answer changes nothing and asks the shell for nothing more.
    shell.release();
    await settle();
    expect(shell.names()).toHaveLength(3);
    expect([pc.signalingState, media.outlets]).toEqual(['closed', []]);
  });

  it.each([
    { name: 'not a record', event: 'negotiationneeded' },
    { name: 'an array', event: [{ connection: 'conn-1', type: 'negotiationneeded' }] },
    { name: 'no connection', event: { type: 'negotiationneeded' } },
    { name: 'an unknown type', event: { connection: 'conn-1', type: 'datachannel' } },
    { name: 'a candidate that is no candidate line', event: { connection: 'conn-1', type: 'icecandidate', candidate: { candidate: 'a=evil', sdpMid: '0' } } },
    { name: 'a candidate without its media line', event: { connection: 'conn-1', type: 'icecandidate', candidate: { candidate: 'candidate:1' } } },
    { name: 'a candidate index that is no integer', event: { connection: 'conn-1', type: 'icecandidate', candidate: { candidate: 'candidate:1', sdpMLineIndex: 0.5 } } },
    { name: 'an unknown connection state', event: { connection: 'conn-1', type: 'connectionstatechange', connectionState: 'great' } },
    { name: 'a track whose socket is another host', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'audio' }, streams: ['s'], media: 'ws://192.0.2.7:4000/0123456789abcdef' } },
    { name: 'a track on a secure-looking address', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'audio' }, streams: ['s'], media: 'wss://127.0.0.1:4000/0123456789abcdef' } },
    { name: 'a track with a path beyond its token', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'audio' }, streams: ['s'], media: `${MEDIA}/../x` } },
    { name: 'a track of an unknown kind', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'data' }, streams: ['s'], media: MEDIA } },
    { name: 'a track whose streams are no list', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'audio' }, streams: 's', media: MEDIA } },
    { name: 'a track whose stream id is empty', event: { connection: 'conn-1', type: 'track', track: { id: 't', kind: 'audio' }, streams: [''], media: MEDIA } },
    { name: 'a removal without a track', event: { connection: 'conn-1', type: 'removetrack' } },
  ])('refuses an event with $name', async ({ event }) => {
    const { shell, media, pc } = connectionWith();
    await settle();
    const seen = record(pc);
    shell.emit(event);
    expect(seen).toEqual([]);
    expect(media.inlets).toEqual([]);
    shell.emit({ connection: 'conn-1', type: 'connectionstatechange', connectionState: 'connecting' });
    expect(seen).toEqual(['connection:connecting']);
  });

  it('groups remote tracks by stream, and a removal ends the track and tells its stream', async () => {
    const { shell, media, pc } = connectionWith();
    await settle();
    const streams: MediaStream[][] = [];
    pc.ontrack = (e) => streams.push(e.streams);
    const track = (id: string, kind: string) => ({ connection: 'conn-1', type: 'track', track: { id, kind }, streams: ['cam'], media: MEDIA });
    shell.emit(track('a', 'audio'));
    shell.emit(track('v', 'video'));
    shell.emit(track('v', 'video'));
    expect(streams).toHaveLength(2);
    const stream = streams[0]![0] as unknown as FakeMediaStream;
    expect(streams[1]![0]).toBe(stream);
    expect(stream.getTracks().map((t) => t.kind)).toEqual(['audio', 'video']);
    const removed: unknown[] = [];
    stream.onremovetrack = (e) => removed.push((e as Event & { track: unknown }).track);
    shell.emit({ connection: 'conn-1', type: 'removetrack', track: { id: 'v' } });
    expect(stream.getTracks().map((t) => t.kind)).toEqual(['audio']);
    expect(removed).toEqual([media.inlets[1]!.track]);
    expect(media.inlets.map((i) => i.closed)).toEqual([false, true]);
    pc.close();
    expect(media.inlets[0]!.closed).toBe(true);
  });

  it('a remote track this page cannot play is left out, and the call’s other tracks still arrive', async () => {
    const { shell, media, pc } = connectionWith();
    await settle();
    media.unplayable.add('video');
    const seen = record(pc);
    shell.emit({ connection: 'conn-1', type: 'track', track: { id: 'v', kind: 'video' }, streams: ['cam'], media: MEDIA });
    shell.emit({ connection: 'conn-1', type: 'track', track: { id: 'a', kind: 'audio' }, streams: ['mic'], media: MEDIA });
    expect(seen).toEqual(['track:audio:1']);
    shell.emit({ connection: 'conn-1', type: 'removetrack', track: { id: 'v' } });
    expect(media.inlets.map((i) => i.closed)).toEqual([false]);
  });

  it('a sender carries its track to the socket the shell gave, swaps it, tunes it and is removed', async () => {
    const { shell, media, pc } = connectionWith();
    const mic = new FakeTrack('audio');
    const stream = new FakeStream([mic]);
    const sender = pc.addTrack(mic as unknown as MediaStreamTrack, stream as unknown as MediaStream);
    expect(() => pc.addTrack(mic as unknown as MediaStreamTrack)).toThrow('already');
    await settle();
    expect(shell.calls[1]).toEqual({ name: 'voice_rtc_add_track', args: { connection: 'conn-1', kind: 'audio', stream: stream.id } });
    expect(media.outlets).toMatchObject([{ kind: 'audio', track: mic, closed: false }]);

    await sender.replaceTrack(null);
    expect([sender.track, media.outlets[0]!.track, shell.connection().senders.get(sender.id!)!.active]).toEqual([null, null, false]);
    const other = new FakeTrack('audio');
    await sender.replaceTrack(other as unknown as MediaStreamTrack);
    expect(media.outlets[0]!.track).toBe(other);
    await expect(sender.replaceTrack(new FakeTrack('video') as unknown as MediaStreamTrack)).rejects.toThrow(TypeError);

    const parameters = sender.getParameters();
    parameters.encodings = [{ maxBitrate: 2_500_000, maxFramerate: 30, scaleResolutionDownBy: 1, priority: 'high' }];
    await sender.setParameters(parameters);
    expect(shell.connection().senders.get(sender.id!)!.parameters).toEqual({
      encodings: [{ maxBitrate: 2_500_000, maxFramerate: 30, scaleResolutionDownBy: 1 }],
    });
    expect(sender.getParameters().encodings[0]!.maxFramerate).toBe(30);
    // An outlet that encodes in the page keeps to the caps itself.
    expect(media.outlets[0]!.encoding).toEqual({ maxBitrate: 2_500_000, maxFramerate: 30 });

    pc.removeTrack(sender as ShellSender);
    await settle();
    expect([pc.getSenders(), media.outlets[0]!.closed, shell.connection().senders.size]).toEqual([[], true, 0]);
  });

  it('a track given an m-line of its own asks the shell for a sendonly one under the stream given, and is removed as any sender', async () => {
    const { shell, media, pc } = connectionWith();
    const camera = new FakeTrack('video');
    const stream = new FakeStream([camera]);
    const { sender } = pc.addTransceiver(camera as unknown as MediaStreamTrack, { direction: 'sendonly', streams: [stream as unknown as MediaStream] });
    await settle();
    expect(shell.calls[1]).toEqual({ name: 'voice_rtc_add_track', args: { connection: 'conn-1', kind: 'video', stream: stream.id, direction: 'sendonly' } });
    expect(media.outlets).toMatchObject([{ kind: 'video', track: camera, closed: false }]);
    expect(pc.getSenders()).toEqual([sender]);
    pc.removeTrack(sender);
    await settle();
    expect([media.outlets[0]!.closed, shell.connection().senders.size]).toEqual([true, 0]);
    // What the shell cannot give: an m-line without a track, or one that only receives.
    expect(() => pc.addTransceiver('video')).toThrow('track');
    expect(() => pc.addTransceiver(new FakeTrack('audio') as unknown as MediaStreamTrack, { direction: 'recvonly' })).toThrow('recvonly');
  });

  it('a sender removed before the shell answered its add is removed there too, and sends nothing', async () => {
    const { shell, media, pc } = connectionWith();
    const sender = pc.addTrack(new FakeTrack('video') as unknown as MediaStreamTrack);
    pc.removeTrack(sender);
    await settle();
    expect(shell.names()).toEqual(['voice_rtc_open', 'voice_rtc_add_track', 'voice_rtc_remove_track']);
    expect(media.outlets).toEqual([]);
    expect(shell.connection().senders.size).toBe(0);
  });
});
