// Fakes for the call's tests: media tracks and streams, capture devices, peer connections
// that negotiate among themselves as the standard describes, an audio context whose
// analysers read a level set on the stream, and a signalling client the test answers.
import { vi } from 'vitest';
import type { RosterEntry, VoiceRoster, VoiceSignal } from '../sarnet/room/records.ts';
import type { VoicePlatform, VoiceSignaling } from '../sarnet/voice/VoiceSession.ts';

let nextId = 0;

export class FakeTrack extends EventTarget {
  readonly id = `track-${++nextId}`;
  readonly kind: 'audio' | 'video';
  label: string;
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  contentHint = '';
  deviceId: string;
  /** Constraint sets applied, in order; a set whose index is in `refuse` fails. */
  applied: MediaTrackConstraints[] = [];
  refuse = new Set<number>();
  /** What the track reports after `applyConstraints`, when the test wants it to move. */
  deviceAfterApply: string | null = null;

  constructor(kind: 'audio' | 'video', deviceId = '', label = '') {
    super();
    this.kind = kind;
    this.deviceId = deviceId;
    this.label = label;
  }

  get stopped(): boolean {
    return this.readyState === 'ended';
  }

  stop(): void {
    this.readyState = 'ended';
  }

  getSettings(): MediaTrackSettings {
    return this.deviceId === '' ? {} : { deviceId: this.deviceId };
  }

  async applyConstraints(constraints: MediaTrackConstraints): Promise<void> {
    const index = this.applied.length;
    this.applied.push(constraints);
    if (this.refuse.has(index)) throw new DOMException('Cannot satisfy constraints', 'OverconstrainedError');
    if (this.deviceAfterApply !== null) this.deviceId = this.deviceAfterApply;
  }

  /** The system's own "stop sharing": the track ends without `stop()`. */
  endFromSystem(): void {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }
}

export class FakeStream {
  readonly id = `stream-${++nextId}`;
  tracks: FakeTrack[];
  /** Amplitude of the samples an analyser reads from this stream (0 = silence). */
  level = 0;
  onremovetrack: (() => void) | null = null;

  constructor(tracks: FakeTrack[]) {
    this.tracks = tracks;
  }
  getTracks() {
    return [...this.tracks];
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  get stopped(): boolean {
    return this.tracks.every((t) => t.stopped);
  }
}

export const asStream = (s: FakeStream) => s as unknown as MediaStream;

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Capture devices; each request is answered at once unless the test holds it. */
export class FakeDevices {
  userMedia: { constraints: MediaStreamConstraints; stream: FakeStream }[] = [];
  displayMedia: { constraints: DisplayMediaStreamOptions; stream: FakeStream }[] = [];
  held: Deferred<FakeStream>[] = [];
  hold = false;
  failure: unknown = null;
  canChooseDevice = true;
  /** The device the next microphone reports; the asked-for one when null. */
  reportDevice: string | null = null;
  displayAudio = true;

  getSupportedConstraints(): MediaTrackSupportedConstraints {
    return { deviceId: this.canChooseDevice };
  }

  #answer(stream: FakeStream): Promise<FakeStream> {
    if (this.failure !== null) return Promise.reject(this.failure);
    if (!this.hold) return Promise.resolve(stream);
    const d = deferred<FakeStream>();
    this.held.push(d);
    return d.promise.then(() => stream);
  }

  getUserMedia = (constraints: MediaStreamConstraints): Promise<FakeStream> => {
    let stream: FakeStream;
    if (constraints.video) stream = new FakeStream([new FakeTrack('video', 'camera-1', 'Camera')]);
    else {
      const asked = ((constraints.audio as MediaTrackConstraints).deviceId as ConstrainDOMStringParameters | undefined)?.exact;
      const device = this.reportDevice ?? (typeof asked === 'string' ? asked : 'default');
      stream = new FakeStream([new FakeTrack('audio', device, `Microphone ${device}`)]);
    }
    this.userMedia.push({ constraints, stream });
    return this.#answer(stream);
  };

  getDisplayMedia = (constraints: DisplayMediaStreamOptions): Promise<FakeStream> => {
    const tracks = [new FakeTrack('video', 'screen', 'Screen')];
    if (this.displayAudio) tracks.push(new FakeTrack('audio', 'screen-audio', 'Screen audio'));
    const stream = new FakeStream(tracks);
    this.displayMedia.push({ constraints, stream });
    return this.#answer(stream);
  };

  release(): void {
    for (const d of this.held.splice(0)) d.resolve(undefined as unknown as FakeStream);
  }
}

export class FakeSender {
  track: FakeTrack | null;
  parameters: { encodings: RTCRtpEncodingParameters[]; degradationPreference?: string } = { encodings: [{}] };
  /** Parameter sets tried, in order; the attempts whose index is in `refuse` fail. */
  tried: unknown[] = [];
  refuse = new Set<number>();

  constructor(track: FakeTrack) {
    this.track = track;
  }
  async replaceTrack(track: FakeTrack | null): Promise<void> {
    this.track = track;
  }
  getParameters() {
    return structuredClone(this.parameters);
  }
  async setParameters(parameters: { encodings: RTCRtpEncodingParameters[]; degradationPreference?: string }) {
    const index = this.tried.length;
    this.tried.push(structuredClone(parameters));
    if (this.refuse.has(index)) throw new DOMException('refused', 'InvalidModificationError');
    this.parameters = structuredClone(parameters);
  }
}

type Description = { type: RTCSdpType; sdp: string };

/** An m-line as a connection holds it: the kind, what it sends on it, and how it came to be. */
export interface FakeTransceiver {
  kind: 'audio' | 'video';
  sender: FakeSender;
  direction: RTCRtpTransceiverDirection;
  /** Made by `addTrack`, or opened by the peer's offer: what a later `addTrack` may take up. */
  reusable: boolean;
  /** Whether its sender has sent since a negotiation; such an m-line is never taken up again. */
  hasSent: boolean;
}

export class FakePeerConnection {
  static made: FakePeerConnection[] = [];
  /** Parameter attempts that the senders of connections made from now on refuse. */
  static senderRefusals = new Set<number>();
  configuration: RTCConfiguration;
  senders: FakeSender[] = [];
  signalingState: RTCSignalingState = 'stable';
  connectionState: RTCPeerConnectionState = 'new';
  localDescription: Description | null = null;
  remoteDescription: Description | null = null;
  candidates: RTCIceCandidateInit[] = [];
  closed = false;
  restarts = 0;
  rolledBack = 0;
  onicecandidate: ((e: { candidate: { toJSON(): unknown } | null }) => void) | null = null;
  onnegotiationneeded: (() => void) | null = null;
  ontrack: ((e: { streams: FakeStream[] }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  #offers = 0;

  constructor(configuration: RTCConfiguration) {
    this.configuration = configuration;
    FakePeerConnection.made.push(this);
  }

  /** Its m-lines, in order; a browser's `addTrack` takes up one it may before adding another. */
  transceivers: FakeTransceiver[] = [];

  #newSender(track: FakeTrack | null): FakeSender {
    const sender = new FakeSender(track as FakeTrack);
    sender.refuse = new Set(FakePeerConnection.senderRefusals);
    return sender;
  }

  addTrack(track: FakeTrack, _stream: FakeStream): FakeSender {
    const free = this.transceivers.find((t) => t.reusable && t.kind === track.kind && t.sender.track === null && !t.hasSent);
    if (free) {
      free.sender.track = track;
      free.direction = free.direction === 'recvonly' ? 'sendrecv' : 'sendonly';
      this.senders.push(free.sender);
      return free.sender;
    }
    const sender = this.#newSender(track);
    this.transceivers.push({ kind: track.kind, sender, direction: 'sendrecv', reusable: true, hasSent: false });
    this.senders.push(sender);
    return sender;
  }
  addTransceiver(track: FakeTrack, init: RTCRtpTransceiverInit = {}): FakeTransceiver {
    const sender = this.#newSender(track);
    const transceiver: FakeTransceiver = { kind: track.kind, sender, direction: init.direction ?? 'sendrecv', reusable: false, hasSent: false };
    this.transceivers.push(transceiver);
    this.senders.push(sender);
    return transceiver;
  }
  removeTrack(sender: FakeSender): void {
    sender.track = null;
    this.senders = this.senders.filter((s) => s !== sender);
    const transceiver = this.transceivers.find((t) => t.sender === sender);
    if (transceiver) transceiver.direction = transceiver.direction === 'sendrecv' ? 'recvonly' : 'inactive';
  }
  #negotiated(): void {
    for (const t of this.transceivers) if (t.sender.track !== null && (t.direction === 'sendrecv' || t.direction === 'sendonly')) t.hasSent = true;
  }
  /** The peer's offer opened an m-line of `kind` that this side only receives on. */
  peerOpens(kind: 'audio' | 'video'): FakeTransceiver {
    const transceiver: FakeTransceiver = { kind, sender: this.#newSender(null), direction: 'recvonly', reusable: true, hasSent: false };
    this.transceivers.push(transceiver);
    return transceiver;
  }
  getSenders() {
    return [...this.senders];
  }
  async setLocalDescription(description?: Description): Promise<void> {
    await Promise.resolve();
    if (description) this.localDescription = description;
    else if (this.signalingState === 'have-remote-offer') {
      this.localDescription = { type: 'answer', sdp: `answer-${FakePeerConnection.made.indexOf(this)}` };
      this.signalingState = 'stable';
      this.#negotiated();
    } else {
      this.#offers += 1;
      this.localDescription = { type: 'offer', sdp: `offer-${FakePeerConnection.made.indexOf(this)}-${this.#offers}` };
      this.signalingState = 'have-local-offer';
    }
  }
  async setRemoteDescription(description: Description): Promise<void> {
    await Promise.resolve();
    if (description.type === 'offer') {
      if (this.signalingState === 'have-local-offer') {
        this.rolledBack += 1;
        this.localDescription = null;
      }
      this.signalingState = 'have-remote-offer';
    } else {
      if (this.signalingState !== 'have-local-offer') throw new DOMException('Called in wrong state: stable', 'InvalidStateError');
      this.signalingState = 'stable';
      this.#negotiated();
    }
    this.remoteDescription = description;
  }
  async addIceCandidate(candidate: RTCIceCandidateInit): Promise<void> {
    if (!this.remoteDescription) throw new DOMException('No remote description', 'InvalidStateError');
    this.candidates.push(candidate);
  }
  close(): void {
    this.closed = true;
    this.connectionState = 'closed';
  }
  restartIce(): void {
    this.restarts += 1;
  }
  getConfiguration(): RTCConfiguration {
    return this.configuration;
  }
  setConfiguration(configuration: RTCConfiguration): void {
    this.configuration = configuration;
  }
  setState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
  deliver(stream: FakeStream): void {
    this.ontrack?.({ streams: [stream] });
  }
}

class FakeNode {
  connected: unknown[] = [];
  disconnected = false;
  connect(node: unknown) {
    this.connected.push(node);
    return node;
  }
  disconnect() {
    this.disconnected = true;
  }
}

class FakeParam {
  value = 1;
  targets: [number, number, number][] = [];
  setValueAtTime() {}
  exponentialRampToValueAtTime() {}
  setTargetAtTime(value: number, at: number, constant: number) {
    this.targets.push([value, at, constant]);
  }
}

export class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  /** When set, making a stream destination throws, as a context without one would. */
  static failGain = false;
  currentTime = 10;
  closed = false;
  destination = new FakeNode();
  gains: (FakeNode & { gain: FakeParam })[] = [];
  oscillators = 0;
  sampleRate = 48000;
  started: { buffer: null | { length: number; getChannelData(channel: number): Float32Array }; when: number | undefined }[] = [];

  constructor() {
    FakeAudioContext.made.push(this);
  }
  async resume() {}
  async close() {
    this.closed = true;
  }
  /** Analysers learn their source when it connects to them, as the samples flow that way. */
  createMediaStreamSource(stream: FakeStream) {
    const node = Object.assign(new FakeNode(), { stream });
    node.connect = (target: unknown) => {
      if (typeof target === 'object' && target !== null && 'source' in target) (target as { source: unknown }).source = node;
      node.connected.push(target);
      return target;
    };
    return node;
  }
  createGain() {
    const gain = Object.assign(new FakeNode(), { gain: new FakeParam() });
    this.gains.push(gain);
    return gain;
  }
  createMediaStreamDestination() {
    if (FakeAudioContext.failGain) throw new Error('no destination');
    return Object.assign(new FakeNode(), { stream: new FakeStream([new FakeTrack('audio', '', 'Gain output')]) });
  }
  createAnalyser() {
    const analyser = Object.assign(new FakeNode(), {
      fftSize: 2048,
      source: null as null | { stream: FakeStream },
      getByteTimeDomainData(buffer: Uint8Array) {
        const level = analyser.source?.stream.level ?? 0;
        for (let i = 0; i < buffer.length; i += 1) buffer[i] = 128 + (i % 2 === 0 ? level : -level);
      },
    });
    return analyser;
  }
  createOscillator() {
    this.oscillators += 1;
    return Object.assign(new FakeNode(), { type: 'sine', frequency: new FakeParam(), start() {}, stop() {} });
  }
  createBuffer(channels: number, length: number, sampleRate: number) {
    const data = Array.from({ length: channels }, () => new Float32Array(length));
    return { length, sampleRate, numberOfChannels: channels, getChannelData: (channel: number) => data[channel]! };
  }
  /** Each buffer source started, with the time it was started at (undefined: at once). */
  createBufferSource() {
    const source = Object.assign(new FakeNode(), {
      buffer: null as null | ReturnType<FakeAudioContext['createBuffer']>,
      start: (when?: number) => {
        this.started.push({ buffer: source.buffer, when });
      },
    });
    return source;
  }
}

export function fakePlatform(init: { devices?: FakeDevices | null; webrtc?: boolean; audio?: boolean; storage?: Storage; ids?: string[] } = {}) {
  const devices = init.devices === undefined ? new FakeDevices() : init.devices;
  const ids = [...(init.ids ?? [])];
  const platform: VoicePlatform = {
    mediaDevices: () => (devices ?? undefined) as unknown as MediaDevices | undefined,
    peerConnection: () => (init.webrtc === false ? undefined : (FakePeerConnection as unknown as new (c: RTCConfiguration) => RTCPeerConnection)),
    audioContext: () => (init.audio === false ? undefined : (FakeAudioContext as unknown as new () => AudioContext)),
    randomId: () => ids.shift() ?? `peer-${++nextId}`,
    storage: () => init.storage,
  };
  return { platform, devices: devices! };
}

const emptyRoster = (participants: RosterEntry[] = []): VoiceRoster => ({ cursor: 1, participants, signals: [] });

/** A signalling client whose replies the test sets or holds. */
export function fakeSignaling() {
  const sent: VoiceSignal[] = [];
  const client = {
    sent,
    iceServers: vi.fn(async (): Promise<RTCIceServer[]> => [{ urls: 'stun:service' }]),
    join: vi.fn(async (_s: string, _r: string, _p: string): Promise<VoiceRoster> => emptyRoster()),
    leave: vi.fn(async (_s: string, _r: string, _p: string): Promise<void> => undefined),
    peek: vi.fn(async (_s: string, _r: string): Promise<RosterEntry[]> => []),
    signal: vi.fn(async (_s: string, _r: string, signal: VoiceSignal): Promise<void> => {
      sent.push(signal);
    }),
    sync: vi.fn(async (_s: string, _r: string, _p: string, _after: number): Promise<VoiceRoster> => emptyRoster()),
  };
  return client satisfies VoiceSignaling;
}

export function resetVoiceFakes(): void {
  FakePeerConnection.made = [];
  FakePeerConnection.senderRefusals = new Set();
  FakeAudioContext.made = [];
  FakeAudioContext.failGain = false;
}
