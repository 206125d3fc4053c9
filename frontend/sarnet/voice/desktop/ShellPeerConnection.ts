// A peer connection for pages whose web view has none: the shell runs the connection and
// this object gives the voice session the surface it uses of the browser's. Its steps run
// one after another, as a browser's operations chain runs them, and each waits for the
// shell's answer; the descriptions and the signalling state move as each step settles.
import type { CallTransport } from './callTransport.ts';
import {
  INITIAL_DESCRIPTIONS,
  after_local,
  after_remote,
  check_local,
  check_remote,
  implicit_local_type,
  type Descriptions,
} from './descriptionStates.ts';
import type { MediaBridge, TrackInlet, TrackOutlet } from './mediaBridge.ts';
import { RtcEventRouter } from './rtcEventRouter.ts';
import {
  INVALID_ANSWER,
  read_added_track,
  read_candidate,
  read_description,
  read_opened,
  type Candidate,
  type Description,
  type RtcEvent,
} from './rtcRecords.ts';

export interface ShellConnectionDeps {
  transport: CallTransport;
  media: MediaBridge;
}

/** The candidate as the session reads it: its fields and its JSON form. */
export interface ShellIceCandidate extends Candidate {
  usernameFragment: string | null;
  toJSON(): RTCIceCandidateInit;
}

export interface ShellTrackEvent {
  track: MediaStreamTrack;
  streams: MediaStream[];
  receiver: { track: MediaStreamTrack };
}

type Handler<E> = ((event: E) => void) | null;

const closedError = () => new DOMException('The peer connection is closed.', 'InvalidStateError');

function failure(reason: unknown): Error {
  if (reason instanceof Error || reason instanceof DOMException) return reason;
  return new Error(typeof reason === 'string' && reason.trim() !== '' ? reason : INVALID_ANSWER);
}

function ice_candidate(line: Candidate): ShellIceCandidate {
  const ufrag = / ufrag ([^ ]+)/.exec(line.candidate)?.[1] ?? null;
  return {
    ...line,
    usernameFragment: ufrag,
    toJSON: () => ({ ...line, usernameFragment: ufrag }),
  };
}

/** The configuration as the shell takes it: ICE servers and the candidate pool only. */
function shell_configuration(configuration: RTCConfiguration): Record<string, unknown> {
  const iceServers = (configuration.iceServers ?? []).flatMap((server) => {
    const urls = Array.isArray(server.urls) ? server.urls.filter((u) => typeof u === 'string') : server.urls;
    if (typeof urls !== 'string' && !Array.isArray(urls)) return [];
    const entry: Record<string, unknown> = { urls };
    if (typeof server.username === 'string') entry.username = server.username;
    if (typeof server.credential === 'string') entry.credential = server.credential;
    return [entry];
  });
  const pool = configuration.iceCandidatePoolSize;
  return Number.isInteger(pool) ? { iceServers, iceCandidatePoolSize: pool } : { iceServers };
}

function session_description(description: Description): RTCSessionDescriptionInit & { toJSON(): RTCSessionDescriptionInit } {
  const { type, sdp } = description;
  return { type, sdp, toJSON: () => ({ type, sdp }) };
}

export class ShellSender {
  track: MediaStreamTrack | null;
  readonly #kind: 'audio' | 'video';
  readonly #owner: ShellPeerConnection;
  #id: string | null = null;
  #outlet: TrackOutlet | null = null;
  #parameters: RTCRtpSendParameters = { encodings: [{}], transactionId: '', codecs: [], headerExtensions: [], rtcp: {} };
  #removed = false;

  constructor(owner: ShellPeerConnection, track: MediaStreamTrack) {
    this.#owner = owner;
    this.track = track;
    this.#kind = track.kind === 'video' ? 'video' : 'audio';
  }

  get kind(): 'audio' | 'video' {
    return this.#kind;
  }

  get id(): string | null {
    return this.#id;
  }

  get removed(): boolean {
    return this.#removed;
  }

  /** The shell's answer to the add: media starts flowing to its socket. */
  bind(id: string, outlet: TrackOutlet): void {
    this.#id = id;
    this.#outlet = outlet;
    const first = this.#parameters.encodings[0];
    if (first) outlet.configure?.({ maxBitrate: first.maxBitrate, maxFramerate: first.maxFramerate });
  }

  detach(): void {
    this.#removed = true;
    this.track = null;
    this.#outlet?.close();
    this.#outlet = null;
  }

  async replaceTrack(track: MediaStreamTrack | null): Promise<void> {
    if (track && track.kind !== this.#kind) throw new TypeError(`A ${track.kind} track cannot replace a ${this.#kind} track.`);
    if (this.#removed) throw new DOMException('The sender was removed.', 'InvalidStateError');
    await this.#owner.run(async (connection) => {
      const id = this.#id;
      if (id === null || this.#removed) throw new DOMException('The sender was removed.', 'InvalidStateError');
      await this.#owner.command('voice_rtc_set_sender_active', { connection, sender: id, active: track !== null });
      this.track = track;
      this.#outlet?.use(track);
    });
  }

  getParameters(): RTCRtpSendParameters {
    return structuredClone(this.#parameters);
  }

  async setParameters(parameters: RTCRtpSendParameters): Promise<void> {
    const encodings = (parameters.encodings ?? []).map((e) => {
      const kept: Record<string, number> = {};
      if (typeof e.maxBitrate === 'number' && e.maxBitrate > 0) kept.maxBitrate = e.maxBitrate;
      if (typeof e.maxFramerate === 'number' && e.maxFramerate > 0) kept.maxFramerate = e.maxFramerate;
      if (typeof e.scaleResolutionDownBy === 'number' && e.scaleResolutionDownBy >= 1) kept.scaleResolutionDownBy = e.scaleResolutionDownBy;
      return kept;
    });
    if (encodings.length === 0) throw new DOMException('A sender needs one encoding.', 'InvalidModificationError');
    await this.#owner.run(async (connection) => {
      if (this.#id === null || this.#removed) throw new DOMException('The sender was removed.', 'InvalidStateError');
      await this.#owner.command('voice_rtc_set_parameters', { connection, sender: this.#id, parameters: { encodings } });
    });
    this.#parameters = structuredClone(parameters);
    this.#outlet?.configure?.({ maxBitrate: encodings[0]!.maxBitrate, maxFramerate: encodings[0]!.maxFramerate });
  }
}

/** What the session reads of a transceiver it added: its sender. */
export interface ShellTransceiver {
  readonly sender: ShellSender;
}

interface RemoteTrack {
  inlet: TrackInlet;
  streams: MediaStream[];
}

export class ShellPeerConnection {
  onicecandidate: Handler<{ candidate: ShellIceCandidate | null }> = null;
  ontrack: Handler<ShellTrackEvent> = null;
  onnegotiationneeded: Handler<Event> = null;
  onconnectionstatechange: Handler<Event> = null;
  onsignalingstatechange: Handler<Event> = null;

  readonly #deps: ShellConnectionDeps;
  readonly #router: RtcEventRouter;
  #configuration: RTCConfiguration;
  #states: Descriptions = INITIAL_DESCRIPTIONS;
  #connectionState: RTCPeerConnectionState = 'new';
  #closed = false;
  #id: string | null = null;
  #openFailure: Error | null = null;
  readonly #opened: Promise<void>;
  #chain: Promise<unknown>;
  /** Settles at close: a step still waiting for the shell then ends instead of holding the chain. */
  readonly #ended: Promise<void>;
  #end: () => void = () => undefined;
  #detach: () => void = () => undefined;
  #negotiationWaiting = false;
  /** Steps asked for and not yet settled. */
  #pending = 0;
  #senders: ShellSender[] = [];
  readonly #remoteTracks = new Map<string, RemoteTrack>();
  readonly #remoteStreams = new Map<string, MediaStream>();

  constructor(deps: ShellConnectionDeps, router: RtcEventRouter, configuration: RTCConfiguration = {}) {
    this.#deps = deps;
    this.#router = router;
    this.#configuration = { ...configuration };
    this.#ended = new Promise<void>((end) => {
      this.#end = end;
    });
    this.#opened = this.#open();
    this.#chain = this.#opened;
  }

  async #open(): Promise<void> {
    const release = this.#router.expect();
    try {
      const answer = await this.#deps.transport.invoke('voice_rtc_open', { configuration: shell_configuration(this.#configuration) });
      const id = read_opened(answer);
      if (id === null) throw new Error(INVALID_ANSWER);
      this.#id = id;
      // A close asked for meanwhile waits on this step and then closes it in the shell.
      if (this.#closed) return;
      this.#detach = this.#router.attach(id, (event) => this.#onEvent(event));
    } catch (reason) {
      this.#openFailure = failure(reason);
      if (!this.#closed) this.#setConnectionState('failed');
    } finally {
      release();
    }
  }

  // ---- the chain every step runs on ----

  /** Runs `step` after every earlier step, with the shell's id of this connection. */
  run<T>(step: (connection: string) => Promise<T>): Promise<T> {
    this.#pending += 1;
    const next = Promise.race([this.#chain, this.#ended]).then(() => {
      if (this.#closed) throw closedError();
      if (this.#id === null) throw this.#openFailure ?? new Error(INVALID_ANSWER);
      return step(this.#id);
    });
    this.#chain = next
      .catch(() => undefined)
      .then(() => {
        this.#pending -= 1;
        this.#raiseWaitingNegotiation();
      });
    return next;
  }

  /** The shell's answer, or the closed error as soon as the connection closes. */
  async command(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.#closed) throw closedError();
    const closing = this.#ended.then(() => {
      throw closedError();
    });
    try {
      return await Promise.race([this.#deps.transport.invoke(name, args), closing]);
    } catch (reason) {
      throw failure(reason);
    }
  }

  // ---- states ----

  get signalingState(): RTCSignalingState {
    return this.#closed ? 'closed' : this.#states.signalingState;
  }

  get connectionState(): RTCPeerConnectionState {
    return this.#closed ? 'closed' : this.#connectionState;
  }

  get localDescription(): RTCSessionDescriptionInit | null {
    const d = this.#states.pendingLocal ?? this.#states.currentLocal;
    return d ? session_description(d) : null;
  }

  get remoteDescription(): RTCSessionDescriptionInit | null {
    const d = this.#states.pendingRemote ?? this.#states.currentRemote;
    return d ? session_description(d) : null;
  }

  get currentLocalDescription(): RTCSessionDescriptionInit | null {
    return this.#states.currentLocal ? session_description(this.#states.currentLocal) : null;
  }

  get currentRemoteDescription(): RTCSessionDescriptionInit | null {
    return this.#states.currentRemote ? session_description(this.#states.currentRemote) : null;
  }

  #moveTo(states: Descriptions): void {
    const before = this.#states.signalingState;
    this.#states = states;
    if (states.signalingState !== before) this.onsignalingstatechange?.(new Event('signalingstatechange'));
  }

  /**
   * A browser raises negotiation only in a stable state with no step of its chain waiting;
   * one the shell raised otherwise waits for that. Raised while a crossing offer waits in the
   * chain, the handler's implicit description would be the answer to that offer, sent as an
   * offer of its own.
   */
  #raiseWaitingNegotiation(): void {
    if (!this.#negotiationWaiting || this.#closed || this.#pending > 0 || this.#states.signalingState !== 'stable') return;
    this.#negotiationWaiting = false;
    this.onnegotiationneeded?.(new Event('negotiationneeded'));
  }

  #setConnectionState(state: RTCPeerConnectionState): void {
    if (state === this.#connectionState) return;
    this.#connectionState = state;
    this.onconnectionstatechange?.(new Event('connectionstatechange'));
  }

  // ---- descriptions ----

  createOffer(): Promise<RTCSessionDescriptionInit> {
    return this.#create('voice_rtc_create_offer', 'offer');
  }

  createAnswer(): Promise<RTCSessionDescriptionInit> {
    return this.run(async (connection) => {
      if (this.#states.signalingState !== 'have-remote-offer') throw new DOMException('There is no offer to answer.', 'InvalidStateError');
      return this.#created(await this.command('voice_rtc_create_answer', { connection }), 'answer');
    });
  }

  #create(name: string, type: 'offer'): Promise<RTCSessionDescriptionInit> {
    return this.run(async (connection) => this.#created(await this.command(name, { connection }), type));
  }

  #created(answer: unknown, type: 'offer' | 'answer'): RTCSessionDescriptionInit {
    const description = read_description(answer);
    if (!description || description.type !== type) throw new Error(INVALID_ANSWER);
    return { type: description.type, sdp: description.sdp };
  }

  /** Without a description: an offer, or the answer to the remote offer (the implicit form). */
  setLocalDescription(description?: RTCSessionDescriptionInit): Promise<void> {
    return this.run(async (connection) => {
      const given = description?.type;
      if (given !== undefined && given !== 'offer' && given !== 'answer' && given !== 'rollback') {
        throw new TypeError(`A local description of type ${String(given)} is not supported.`);
      }
      const type = given ?? implicit_local_type(this.#states.signalingState);
      check_local(this.#states, type);
      const args: Record<string, unknown> = { connection };
      // An offer or answer without its text is the implicit form with that type.
      if (type === 'rollback' || (typeof description?.sdp === 'string' && description.sdp !== '')) {
        args.description = { type, sdp: description?.sdp ?? '' };
      }
      const answer = read_description(await this.command('voice_rtc_set_local_description', args));
      if (!answer || answer.type !== type) throw new Error(INVALID_ANSWER);
      this.#moveTo(after_local(this.#states, answer));
    });
  }

  /** An offer over a pending local offer rolls it back first, as the polite side expects. */
  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    return this.run(async (connection) => {
      const read = read_description(description);
      if (!read) throw new TypeError('The remote description is not a valid offer, answer or rollback.');
      check_remote(this.#states, read.type);
      await this.command('voice_rtc_set_remote_description', { connection, description: read });
      this.#moveTo(after_remote(this.#states, read));
    });
  }

  /** The shell holds a candidate that comes before the remote description. */
  addIceCandidate(candidate?: RTCIceCandidateInit | null): Promise<void> {
    return this.run(async (connection) => {
      let line: Candidate | null = null;
      if (candidate && candidate.candidate) {
        line = read_candidate(candidate);
        if (!line) throw new TypeError('The ICE candidate is not valid.');
      }
      await this.command('voice_rtc_add_ice_candidate', { connection, candidate: line });
    });
  }

  // ---- tracks ----

  getSenders(): ShellSender[] {
    return [...this.#senders];
  }

  addTrack(track: MediaStreamTrack, ...streams: MediaStream[]): ShellSender {
    return this.#addSender(track, streams);
  }

  /**
   * A track to send on an m-line of its own. "sendonly" keeps the peer's own tracks off it:
   * the shell's answer then moves a track of ours that its connection had put on an m-line
   * the peer opened to one of its own.
   */
  addTransceiver(track: MediaStreamTrack | string, init: RTCRtpTransceiverInit = {}): ShellTransceiver {
    if (typeof track === 'string') throw new DOMException('The shell adds an m-line only with a track to send.', 'NotSupportedError');
    const direction = init.direction ?? 'sendrecv';
    if (direction !== 'sendrecv' && direction !== 'sendonly') {
      throw new DOMException(`A ${direction} m-line is not supported.`, 'NotSupportedError');
    }
    return { sender: this.#addSender(track, init.streams ?? [], direction) };
  }

  #addSender(track: MediaStreamTrack, streams: readonly MediaStream[], direction: 'sendrecv' | 'sendonly' = 'sendrecv'): ShellSender {
    if (this.#closed) throw closedError();
    if (this.#senders.some((s) => s.track === track)) throw new DOMException('The track is already sent.', 'InvalidAccessError');
    const sender = new ShellSender(this, track);
    this.#senders.push(sender);
    this.run(async (connection) => {
      const args: Record<string, unknown> = { connection, kind: sender.kind, stream: streams[0]?.id ?? '' };
      if (direction === 'sendonly') args.direction = direction;
      const answer = read_added_track(await this.command('voice_rtc_add_track', args));
      if (!answer) throw new Error(INVALID_ANSWER);
      if (sender.removed || this.#closed) {
        await this.command('voice_rtc_remove_track', { connection, sender: answer.sender });
        return;
      }
      sender.bind(answer.sender, this.#deps.media.send(sender.kind, answer.media, sender.track));
    }).catch(() => {
      // the sender stays without media; the connection's state tells the user
    });
    return sender;
  }

  removeTrack(sender: ShellSender): void {
    if (this.#closed) throw closedError();
    if (!this.#senders.includes(sender)) throw new DOMException('The sender is not of this connection.', 'InvalidAccessError');
    this.#senders = this.#senders.filter((s) => s !== sender);
    sender.detach();
    this.run(async (connection) => {
      if (sender.id !== null) await this.command('voice_rtc_remove_track', { connection, sender: sender.id });
    }).catch(() => undefined);
  }

  // ---- configuration ----

  getConfiguration(): RTCConfiguration {
    return { ...this.#configuration };
  }

  setConfiguration(configuration: RTCConfiguration): void {
    if (this.#closed) throw closedError();
    this.#configuration = { ...configuration };
    const shell = shell_configuration(configuration);
    this.run((connection) => this.command('voice_rtc_set_configuration', { connection, configuration: shell })).catch(() => undefined);
  }

  restartIce(): void {
    if (this.#closed) return;
    this.run((connection) => this.command('voice_rtc_restart_ice', { connection })).catch(() => undefined);
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#detach();
    for (const sender of this.#senders) sender.detach();
    for (const remote of this.#remoteTracks.values()) remote.inlet.close();
    this.#remoteTracks.clear();
    this.#remoteStreams.clear();
    this.#end();
    // Not behind the steps asked for earlier: one the shell is slow to answer would keep the
    // connection, its sockets and its senders alive. Only an open still under way is waited for.
    const shut = () => {
      if (this.#id !== null) this.#deps.transport.invoke('voice_rtc_close', { connection: this.#id }).catch(() => undefined);
    };
    if (this.#id !== null) shut();
    else void this.#opened.then(shut);
  }

  // ---- the shell's events ----

  #onEvent(event: RtcEvent): void {
    if (this.#closed) return;
    switch (event.type) {
      case 'icecandidate':
        this.onicecandidate?.({ candidate: event.candidate ? ice_candidate(event.candidate) : null });
        return;
      case 'negotiationneeded':
        this.#negotiationWaiting = true;
        this.#raiseWaitingNegotiation();
        return;
      case 'signalingstatechange':
        // The page's own steps move the signalling state as they settle; the shell's echo of
        // them may arrive before or after, so it changes nothing here.
        return;
      case 'connectionstatechange':
        this.#setConnectionState(event.connectionState);
        return;
      case 'track':
        this.#addRemoteTrack(event);
        return;
      case 'removetrack':
        this.#removeRemoteTrack(event.track.id);
        return;
    }
  }

  #addRemoteTrack(event: Extract<RtcEvent, { type: 'track' }>): void {
    if (this.#remoteTracks.has(event.track.id)) return;
    let inlet: TrackInlet;
    try {
      inlet = this.#deps.media.receive(event.track.kind, event.media);
    } catch {
      // A kind of media this page cannot play stays unshown; the rest of the call goes on.
      return;
    }
    const streams = event.streams.map((id) => {
      let stream = this.#remoteStreams.get(id);
      if (!stream) {
        stream = this.#deps.media.stream();
        this.#remoteStreams.set(id, stream);
      }
      stream.addTrack(inlet.track);
      return stream;
    });
    this.#remoteTracks.set(event.track.id, { inlet, streams });
    this.ontrack?.({ track: inlet.track, streams, receiver: { track: inlet.track } });
  }

  #removeRemoteTrack(id: string): void {
    const remote = this.#remoteTracks.get(id);
    if (!remote) return;
    this.#remoteTracks.delete(id);
    const track = remote.inlet.track;
    remote.inlet.close();
    for (const stream of remote.streams) {
      stream.removeTrack(track);
      // A script's removeTrack raises no event; the session learns of a remote removal from it.
      stream.dispatchEvent(Object.assign(new Event('removetrack'), { track }));
    }
  }
}

/** The class the voice platform hands out: `new Connection(configuration)`, bound to `deps`. */
export function shell_peer_connection_class(deps: ShellConnectionDeps): new (configuration?: RTCConfiguration) => RTCPeerConnection {
  const router = new RtcEventRouter(deps.transport);
  class BoundShellPeerConnection extends ShellPeerConnection {
    constructor(configuration?: RTCConfiguration) {
      super(deps, router, configuration);
    }
  }
  return BoundShellPeerConnection as unknown as new (configuration?: RTCConfiguration) => RTCPeerConnection;
}
