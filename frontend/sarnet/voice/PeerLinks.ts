// The call's full mesh: one peer connection per other participant, kept in step with the
// roster, negotiated over the room's signals (the polite peer yields when offers collide),
// and given the ICE servers in force, which are read again every twelve hours. The node
// may lose a signal, so an offer that stays unanswered is sent again.
import type { ReceivedSignal, RosterEntry, SignalType, VoiceRoster } from '../room/records.ts';
import type { Timer, VoiceCall } from './voiceCall.ts';
import { voice_error_text } from './voiceErrors.ts';

/** Used until the service's list arrives, and kept when fetching it fails. */
export const DEFAULT_ICE_SERVERS: readonly RTCIceServer[] = Object.freeze([{ urls: 'stun:stun.cloudflare.com:3478' }]);
export const ICE_CANDIDATE_POOL = 4;
export const ICE_REFRESH_MS = 43_200_000;
/** An offer still unanswered this long after it was sent goes out again, as it stands. */
export const OFFER_RESEND_MS = 4_000;

interface PeerLink {
  connection: RTCPeerConnection;
  generation: number;
  ignoreOffer: boolean;
  makingOffer: boolean;
  participant: RosterEntry;
  pendingCandidates: RTCIceCandidateInit[];
  polite: boolean;
  /** Copies of the pending offer sent so far; each may still bring an answer of its own. */
  offerCopies: number;
  /** Answers to copies of an offer that is already answered, to be dropped when they come. */
  staleAnswers: number;
  resendTimer: Timer | undefined;
  streams: Map<string, MediaStream>;
  /** Why the peer's last offer went unanswered; shown until a later description is taken. */
  unanswered: string | null;
}

/** A stream the user sends, whether it is the screen share, and whether it lasts the whole call. */
export interface LocalStream {
  stream: MediaStream;
  screen: boolean;
  /** The microphone: sent from the link's start to its end, never removed. */
  lasting?: boolean;
}

/** What the links need of the call's other parts. */
export interface LinkHooks {
  /** What every peer receives, in the order it receives it. */
  localStreams(): LocalStream[];
  /** Sets a connection's sender of the screen's video to the presentation settings. */
  tuneScreenSender(connection: RTCPeerConnection, track: MediaStreamTrack): Promise<void>;
  /** A stream that arrived from a peer. */
  remoteStream(peerId: string, stream: MediaStream): void;
  /** A peer that left the roster. */
  peerGone(peerId: string): void;
}

export interface RemotePeer {
  peerId: string;
  connection: string;
  streams: MediaStream[];
  username: string;
}

const SIGNAL_TYPES: ReadonlySet<string> = new Set<SignalType>(['ice', 'offer', 'answer']);

/** The roster as the node sent it, with only the entries a call can use. */
export function roster_entries(value: unknown): RosterEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RosterEntry[] = [];
  for (const entry of value as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { peerId, username } = entry as { peerId?: unknown; username?: unknown };
    if (typeof peerId !== 'string' || peerId === '') continue;
    entries.push({ peerId, username: typeof username === 'string' ? username : '' });
  }
  return entries;
}

/**
 * What tells one offer from the next: its text without what gathering changes. A browser adds
 * the candidates it gathers to the pending local offer's text and moves its default address
 * (the connection lines, the m-lines' ports, the RTCP address), so the text changes while the
 * offer stays the same. The origin line alone does not do: a shell-run connection may offer
 * again under the same origin version.
 */
function offer_identity(sdp: string | undefined): string | undefined {
  if (sdp === undefined) return undefined;
  return sdp
    .split(/\r?\n/)
    .filter((line) => line !== '' && !/^(a=candidate:|a=end-of-candidates|a=rtcp:|c=)/.test(line))
    .map((line) => line.replace(/^(m=\S+) \d+/, '$1'))
    .join('\n');
}

/**
 * The answer this side gave to `offer`, when `offer` is a copy of the offer it answered last
 * (its answer was slow or lost, so the offerer sent it again).
 */
function earlier_answer(connection: RTCPeerConnection, offer: RTCSessionDescriptionInit): RTCSessionDescriptionInit | null {
  const remote = connection.currentRemoteDescription;
  const local = connection.currentLocalDescription;
  if (remote?.type !== 'offer' || local?.type !== 'answer') return null;
  return offer_identity(remote.sdp) === offer_identity(offer.sdp) ? local : null;
}

/** The DTLS certificate's fingerprint a description names, if it names one. */
function fingerprint(sdp: string | undefined): string | undefined {
  return sdp?.match(/^a=fingerprint:(.+?)\s*$/m)?.[1];
}

/** The session id of a description's origin line ("o=<user> <session id> <version> …"). */
function session_id(sdp: string | undefined): string | undefined {
  return sdp?.match(/^o=\S+ (\S+) /m)?.[1];
}

/**
 * Whether `offer` comes from a new connection of the peer: one whose certificate or session id
 * differs from what the peer's last description named. A peer that lost the room for a while
 * (the node dropped it, or the user's roster did) starts its link afresh, and no connection takes
 * a new certificate on a transport it already runs. A connection's offers keep the session id of
 * the last description it sent, but the desktop shell's connections share one certificate, so
 * only the id tells its new connection from the old.
 */
function started_over(connection: RTCPeerConnection, offer: RTCSessionDescriptionInit): boolean {
  const differs = (read: (sdp: string | undefined) => string | undefined) => {
    const known = read(connection.remoteDescription?.sdp);
    const now = read(offer?.sdp);
    return known !== undefined && now !== undefined && known !== now;
  };
  return differs(fingerprint) || differs(session_id);
}

function description_type(signal: ReceivedSignal): unknown {
  try {
    return (JSON.parse(signal.payload) as { type?: unknown } | null)?.type;
  } catch {
    return undefined;
  }
}

export class PeerLinks {
  readonly #call: VoiceCall;
  readonly #hooks: LinkHooks;
  readonly #links = new Map<string, PeerLink>();
  #iceServers: RTCIceServer[] = [...DEFAULT_ICE_SERVERS];
  #iceTimer: Timer | undefined;

  constructor(call: VoiceCall, hooks: LinkHooks) {
    this.#call = call;
    this.#hooks = hooks;
  }

  /** Reads the service's ICE servers for the links to come; the list in force serves on failure. */
  async loadIceServers(): Promise<void> {
    try {
      this.#iceServers = await this.#call.client.iceServers();
    } catch {
      // the list in force serves
    }
  }

  /** The other participants, in the order they joined the mesh. */
  peers(): RemotePeer[] {
    return [...this.#links].map(([peerId, link]) => ({
      peerId,
      connection: link.connection.connectionState,
      streams: [...link.streams.values()],
      username: link.participant.username,
    }));
  }

  connections(): RTCPeerConnection[] {
    return [...this.#links.values()].map((link) => link.connection);
  }

  closeAll(): void {
    clearTimeout(this.#iceTimer);
    for (const link of this.#links.values()) this.#close(link);
    this.#links.clear();
  }

  /** Sends a new local stream to every peer. */
  addStream(stream: MediaStream, screen: boolean): void {
    for (const link of this.#links.values()) this.#addStreamTo(link, { stream, screen });
  }

  removeStream(stream: MediaStream): void {
    const tracks = new Set(stream.getTracks());
    for (const link of this.#links.values()) {
      for (const sender of link.connection.getSenders()) {
        if (sender.track && tracks.has(sender.track)) link.connection.removeTrack(sender);
      }
    }
  }

  /** Puts `track` on every sender that sends `old`, without a new negotiation. */
  replaceTrack(old: MediaStreamTrack | null, track: MediaStreamTrack): Promise<void[]> {
    const swaps: Promise<void>[] = [];
    for (const connection of this.connections()) {
      for (const sender of connection.getSenders()) {
        if (old !== null && sender.track === old) swaps.push(sender.replaceTrack(track));
      }
    }
    return Promise.all(swaps);
  }

  /**
   * The microphone, kept for the whole call, may share its m-line with the peer's own. Every
   * other stream can stop while the call goes on, so each of its tracks gets an m-line of its
   * own that carries it one way only: an m-line whose direction was negotiated once is never
   * asked to change it except to inactive. `addTrack` would take up an m-line the peer opened
   * (its camera's, or its ended share's) and turn it to sending both ways, and a peer whose
   * connection cannot change a negotiated direction then refuses the offer and never answers.
   */
  #addStreamTo(link: PeerLink, { stream, screen, lasting }: LocalStream): void {
    for (const track of stream.getTracks()) {
      if (lasting) link.connection.addTrack(track, stream);
      else link.connection.addTransceiver(track, { direction: 'sendonly', streams: [stream] });
    }
    const video = stream.getVideoTracks()[0];
    if (screen && video) void this.#hooks.tuneScreenSender(link.connection, video);
  }

  /** Brings the links in step with a roster and handles its signals, in order. */
  async reconcile(roster: VoiceRoster, generation: number): Promise<void> {
    const call = this.#call;
    const own = call.peerId;
    if (!call.current(generation) || own === null) return;
    const entries = roster_entries(roster.participants).filter((p) => p.peerId !== own);
    const remote = new Set(entries.map((p) => p.peerId));
    for (const [peer, link] of [...this.#links]) {
      if (remote.has(peer)) continue;
      this.#close(link);
      this.#links.delete(peer);
      this.#hooks.peerGone(peer);
    }
    for (const entry of entries) this.#ensure(entry, generation);
    for (const signal of Array.isArray(roster.signals) ? roster.signals : []) {
      await this.#handleSignal(signal, generation);
      if (!call.current(generation)) return;
    }
    // A refused stray answer leaves the call as it was, so its text goes with the round; an
    // offer left unanswered holds that peer's media changes back until it is, so it stays.
    const unanswered = [...this.#links.values()].find((link) => link.unanswered !== null)?.unanswered ?? null;
    call.showParticipants({ error: unanswered });
  }

  #ensure(participant: RosterEntry, generation: number): PeerLink {
    const call = this.#call;
    const existing = this.#links.get(participant.peerId);
    if (existing) {
      existing.participant = participant;
      return existing;
    }
    const Connection = call.platform.peerConnection()!;
    const connection = new Connection({ iceServers: this.#iceServers, iceCandidatePoolSize: ICE_CANDIDATE_POOL });
    const link: PeerLink = {
      connection,
      generation,
      ignoreOffer: false,
      makingOffer: false,
      participant,
      pendingCandidates: [],
      offerCopies: 0,
      staleAnswers: 0,
      resendTimer: undefined,
      unanswered: null,
      // Plain text comparison: both sides reach the same verdict without talking.
      polite: (call.peerId ?? '') > participant.peerId,
      streams: new Map(),
    };
    this.#links.set(participant.peerId, link);
    const live = () => link.generation === call.generation;

    connection.onicecandidate = (event) => {
      if (!event.candidate) return;
      this.#sendSignal(generation, participant.peerId, 'ice', event.candidate.toJSON()).catch(() => undefined);
    };
    connection.onnegotiationneeded = () => void this.#negotiate(link);
    connection.ontrack = (event) => {
      if (!live()) return;
      for (const stream of event.streams) {
        link.streams.set(stream.id, stream);
        this.#hooks.remoteStream(link.participant.peerId, stream);
        stream.onremovetrack = () => {
          if (!live()) return;
          if (stream.getTracks().length === 0) link.streams.delete(stream.id);
          call.showParticipants();
        };
      }
      call.showParticipants();
    };
    connection.onconnectionstatechange = () => {
      if (!live()) return;
      call.showParticipants();
      if (connection.connectionState === 'failed') connection.restartIce();
    };

    for (const local of this.#hooks.localStreams()) this.#addStreamTo(link, local);
    call.showParticipants();
    return link;
  }

  #close(link: PeerLink): void {
    clearTimeout(link.resendTimer);
    link.connection.close();
  }

  async #negotiate(link: PeerLink): Promise<void> {
    const call = this.#call;
    // A link replaced meanwhile (the peer started a new connection) offers nothing more: its
    // offer would reach the peer's new link as one from yet another connection.
    const live = () => link.generation === call.generation && this.#links.get(link.participant.peerId) === link;
    link.makingOffer = true;
    try {
      await link.connection.setLocalDescription();
      if (!live()) return;
      const offer = link.connection.localDescription;
      link.offerCopies = 0;
      this.#resendUnanswered(link, offer_identity(offer?.sdp));
      await this.#sendSignal(link.generation, link.participant.peerId, 'offer', offer);
    } catch (failure) {
      if (live()) call.change({ error: voice_error_text(failure) });
    } finally {
      link.makingOffer = false;
    }
  }

  /**
   * Sends the offer again while it stays the pending local one: its answer (or the offer
   * itself) may have been lost on the way, and the other side answers a copy as it answers
   * any offer. A colliding offer or an answer ends the wait by changing the description.
   */
  #resendUnanswered(link: PeerLink, identity: string | undefined): void {
    clearTimeout(link.resendTimer);
    link.resendTimer = setTimeout(() => {
      const connection = link.connection;
      const offer = connection.localDescription;
      if (link.generation !== this.#call.generation || this.#links.get(link.participant.peerId) !== link) return;
      if (connection.signalingState !== 'have-local-offer' || offer?.type !== 'offer' || offer_identity(offer.sdp) !== identity) return;
      link.offerCopies += 1;
      this.#sendSignal(link.generation, link.participant.peerId, 'offer', offer).catch(() => undefined);
      this.#resendUnanswered(link, identity);
    }, OFFER_RESEND_MS);
  }

  async #handleSignal(signal: ReceivedSignal, generation: number): Promise<void> {
    const call = this.#call;
    if (!call.current(generation)) return;
    if (typeof signal !== 'object' || signal === null || !SIGNAL_TYPES.has(signal.type)) return;
    let link = this.#links.get(signal.fromPeerId);
    if (!link) return;
    try {
      const payload: unknown = JSON.parse(signal.payload);
      if (signal.type === 'offer' && started_over(link.connection, payload as RTCSessionDescriptionInit)) {
        // The old link's media is gone with the peer's old connection; the offer opens a new one.
        this.#close(link);
        this.#links.delete(signal.fromPeerId);
        this.#hooks.peerGone(signal.fromPeerId);
        link = this.#ensure(link.participant, generation);
      }
      const connection = link.connection;
      if (signal.type === 'ice') {
        const candidate = payload as RTCIceCandidateInit;
        if (connection.remoteDescription) await connection.addIceCandidate(candidate);
        else link.pendingCandidates.push(candidate);
        return;
      }
      const description = payload as RTCSessionDescriptionInit;
      if (description.type === 'answer') {
        // The node hands signals on in order, so the answers to copies of an answered offer
        // come before any answer to a later one; taking one for the later offer would pair
        // it with the wrong description. Should one of them have been lost, the later offer
        // goes out again and is answered then.
        if (link.staleAnswers > 0) {
          link.staleAnswers -= 1;
          return;
        }
        if (connection.signalingState === 'have-local-offer') {
          clearTimeout(link.resendTimer);
          link.staleAnswers = link.offerCopies;
          link.offerCopies = 0;
        }
      }
      if (description.type === 'offer') {
        // The offerer counts one answer per copy it sent, whatever this side is doing now, so
        // a copy gets the answer its offer had, unchanged. Taken as a new offer, it would go
        // unanswered while an offer of ours is pending, and the offerer would then drop its
        // next real answer as one owed to the copy.
        const answered = earlier_answer(connection, description);
        if (answered) {
          await this.#sendSignal(generation, signal.fromPeerId, 'answer', { type: answered.type, sdp: answered.sdp });
          return;
        }
      }
      const collision = description.type === 'offer' && (link.makingOffer || connection.signalingState !== 'stable');
      link.ignoreOffer = collision && !link.polite;
      if (link.ignoreOffer) return;
      // On the polite side a colliding offer rolls our own back (the standard's implicit rollback).
      await connection.setRemoteDescription(description);
      for (const candidate of link.pendingCandidates.splice(0)) await connection.addIceCandidate(candidate);
      if (description.type === 'offer') {
        await connection.setLocalDescription();
        if (!call.current(generation)) return;
        await this.#sendSignal(generation, signal.fromPeerId, 'answer', connection.localDescription);
      }
      link.unanswered = null;
    } catch (failure) {
      if (link.ignoreOffer || !call.current(generation)) return;
      const text = voice_error_text(failure);
      if (description_type(signal) === 'offer') link.unanswered = text;
      call.change({ error: text });
    }
  }

  async #sendSignal(generation: number, toPeerId: string, type: SignalType, payload: unknown): Promise<void> {
    const call = this.#call;
    if (!call.current(generation) || call.peerId === null || call.spaceId === null || call.roomId === null) return;
    await call.client.signal(call.spaceId, call.roomId, {
      payload: JSON.stringify(payload),
      peerId: call.peerId,
      toPeerId,
      type,
    });
  }

  // ---- ICE refresh ----

  scheduleIceRefresh(generation: number): void {
    clearTimeout(this.#iceTimer);
    this.#iceTimer = setTimeout(() => void this.#refreshIce(generation), ICE_REFRESH_MS);
  }

  async #refreshIce(generation: number): Promise<void> {
    const call = this.#call;
    try {
      const servers = await call.client.iceServers();
      if (call.current(generation) && call.state.phase === 'connected') {
        this.#iceServers = servers;
        for (const link of this.#links.values()) {
          link.connection.setConfiguration({ ...link.connection.getConfiguration(), iceServers: servers });
        }
      }
    } catch {
      // the list in force keeps serving until the next refresh
    }
    if (call.current(generation)) this.scheduleIceRefresh(generation);
  }
}
