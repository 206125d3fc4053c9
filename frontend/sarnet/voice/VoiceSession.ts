/**
 * The user's call in one room: a full mesh of peer connections, one per other participant,
 * whose offers, answers and candidates travel through the room's node by polling.
 *
 * Public API of `frontend/sarnet/voice/`:
 * - `VoiceSession(client, settings?, platform?)`: `snapshot` (a `VoiceState`),
 *   `subscribe(listener)` (called at once, then on every change; answers the unsubscribe),
 *   `configure(MediaSettings)`, `configurePresentation(PresentationSettings)`,
 *   `preview(spaceId, roomId)`, `join(spaceId, roomId)` (true once connected),
 *   `leave(notify = true)`, `toggleMute()`, `toggleDeafen()`, `toggleCamera()`,
 *   `toggleScreen()`. Call `toggleScreen` straight from the click handler, before any
 *   await of the caller's own: WebKitGTK refuses screen capture outside a user gesture.
 * - `VoiceState` and `VoiceParticipant` (below); participants' `username` and the `error`
 *   text come from outside and are data for text nodes, never markup.
 * - presentationSettings.ts: `PresentationSettings`, `normalize_presentation_settings`,
 *   `load_presentation_settings`, `save_presentation_settings`, `presentation_size`,
 *   `presentation_constraints`, `presentation_bitrate`.
 * - voiceSounds.ts: `play_voice_sound(name)`; voiceErrors.ts: the call's sentences and
 *   `media_error_text`, `voice_error_text`.
 * - The remote audio is played by the views; Chromium hands a remote stream to Web Audio as
 *   silence unless a media element also plays it, so the speaking flags of remote peers
 *   need those elements.
 *
 * Every step that waits carries the session generation (moved by join and leave) and, for
 * the camera, the screen and a microphone change, its own counter; a step whose token is no
 * longer current does nothing more and stops any stream it opened.
 */
import { DEFAULT_MEDIA_SETTINGS, normalize_media_settings, type MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { open_microphone } from '../../sollery/media/mediaDevices.ts';
import type { ReceivedSignal, RosterEntry, SignalType, VoiceRoster } from '../room/records.ts';
import type { VoiceSignalClient } from '../room/VoiceSignalClient.ts';
import {
  load_presentation_settings,
  normalize_presentation_settings,
  presentation_bitrate,
  presentation_constraints,
  save_presentation_settings,
  type PresentationSettings,
} from './presentationSettings.ts';
import {
  NO_MICROPHONE_TRACK,
  NO_WEBRTC,
  SIGNALING_RECONNECTING,
  media_error_text,
  voice_error_text,
} from './voiceErrors.ts';
import { play_voice_sound, type VoiceSoundName } from './voiceSounds.ts';

export type VoicePhase = 'idle' | 'joining' | 'connected' | 'error';

export interface VoiceParticipant {
  /** "local" for the user, "new" for a previewed participant, else the peer connection's state. */
  connection: string;
  local: boolean;
  peerId: string;
  speaking: boolean;
  streams: MediaStream[];
  username: string;
}

export interface VoiceState {
  cameraOn: boolean;
  deafened: boolean;
  error: string | null;
  muted: boolean;
  participants: VoiceParticipant[];
  phase: VoicePhase;
  presentation: PresentationSettings;
  screenAudio: boolean;
  screenOn: boolean;
}

/** What a call uses of the platform: the page's own by default, fakes in tests. */
export interface VoicePlatform {
  mediaDevices(): MediaDevices | undefined;
  peerConnection(): (new (configuration: RTCConfiguration) => RTCPeerConnection) | undefined;
  audioContext(): (new () => AudioContext) | undefined;
  randomId(): string;
  storage(): Storage | undefined;
}

export const pagePlatform: VoicePlatform = {
  mediaDevices: () => (typeof navigator === 'undefined' ? undefined : (navigator.mediaDevices ?? undefined)),
  peerConnection: () => (typeof RTCPeerConnection === 'undefined' ? undefined : RTCPeerConnection),
  audioContext: () => (typeof window === 'undefined' ? undefined : (window.AudioContext ?? undefined)),
  randomId: () => crypto.randomUUID(),
  storage: () => {
    try {
      return globalThis.localStorage;
    } catch {
      return undefined;
    }
  },
};

/** What the session needs of the room's signalling client. */
export type VoiceSignaling = Pick<VoiceSignalClient, 'iceServers' | 'join' | 'leave' | 'peek' | 'signal' | 'sync'>;

/** Used until the service's list arrives, and kept when fetching it fails. */
export const DEFAULT_ICE_SERVERS: readonly RTCIceServer[] = Object.freeze([{ urls: 'stun:stun.cloudflare.com:3478' }]);
export const ICE_CANDIDATE_POOL = 4;
export const FIRST_POLL_MS = 150;
export const POLL_MS = 800;
export const FAILED_POLL_MS = 2_000;
export const SPEAKING_TICK_MS = 140;
export const SPEAKING_FFT = 256;
export const SPEAKING_THRESHOLD = 0.035;
export const ICE_REFRESH_MS = 43_200_000;
export const PREVIEW_MS = 5_000;
export const GAIN_TIME_CONSTANT_S = 0.015;
export const CAMERA_CONSTRAINTS: MediaTrackConstraints = {
  frameRate: { ideal: 30, max: 60 },
  height: { ideal: 720 },
  width: { ideal: 1280 },
};

interface PeerLink {
  connection: RTCPeerConnection;
  generation: number;
  ignoreOffer: boolean;
  makingOffer: boolean;
  participant: RosterEntry;
  pendingCandidates: RTCIceCandidateInit[];
  polite: boolean;
  streams: Map<string, MediaStream>;
}

interface Analyser {
  analyser: AnalyserNode;
  buffer: Uint8Array<ArrayBuffer>;
  source: MediaStreamAudioSourceNode;
}

interface Microphone {
  raw: MediaStream;
  output: MediaStream;
  gain: GainNode | null;
}

type Timer = ReturnType<typeof setTimeout>;

function stop_tracks(stream: MediaStream | null | undefined): void {
  if (!stream) return;
  for (const track of stream.getTracks()) track.stop();
}

function stop_microphone(mic: Microphone | null): void {
  if (!mic) return;
  stop_tracks(mic.output);
  if (mic.raw !== mic.output) stop_tracks(mic.raw);
  try {
    mic.gain?.disconnect();
  } catch {
    // already gone with its context
  }
}

/** The roster as the node sent it, with only the entries a call can use. */
function roster_entries(value: unknown): RosterEntry[] {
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

function rms_level(samples: Uint8Array): number {
  let sum = 0;
  for (const byte of samples) {
    const v = (byte - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

const SIGNAL_TYPES: ReadonlySet<string> = new Set<SignalType>(['ice', 'offer', 'answer']);

export class VoiceSession {
  readonly #client: VoiceSignaling;
  readonly #platform: VoicePlatform;
  readonly #listeners = new Set<(state: VoiceState) => void>();
  #state: VoiceState;
  #settings: MediaSettings;
  #presentation: PresentationSettings;

  readonly #links = new Map<string, PeerLink>();
  readonly #speaking = new Map<string, boolean>();
  readonly #analysers = new Map<string, Analyser>();
  #context: AudioContext | null = null;

  #generation = 0;
  #cameraCounter = 0;
  #cameraOperation: number | null = null;
  #screenCounter = 0;
  #screenOperation: number | null = null;
  #microphoneCounter = 0;

  #spaceId: string | null = null;
  #roomId: string | null = null;
  #peerId: string | null = null;
  #ownName = '';
  #cursor = 0;

  #previewTarget: { spaceId: string; roomId: string } | null = null;
  #previewTimer: Timer | undefined;
  #pollTimer: Timer | undefined;
  #speakingTimer: Timer | undefined;
  #iceTimer: Timer | undefined;

  #microphone: Microphone | null = null;
  #camera: MediaStream | null = null;
  #screen: MediaStream | null = null;
  #iceServers: RTCIceServer[] = [...DEFAULT_ICE_SERVERS];

  constructor(client: VoiceSignaling, settings: MediaSettings = DEFAULT_MEDIA_SETTINGS, platform: VoicePlatform = pagePlatform) {
    this.#client = client;
    this.#platform = platform;
    this.#settings = normalize_media_settings(settings);
    this.#presentation = load_presentation_settings(() => platform.storage());
    this.#state = this.#blank();
  }

  get snapshot(): VoiceState {
    return this.#state;
  }

  subscribe(listener: (state: VoiceState) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#state);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  #blank(): VoiceState {
    return {
      cameraOn: false,
      deafened: false,
      error: null,
      muted: false,
      participants: [],
      phase: 'idle',
      presentation: this.#presentation,
      screenAudio: false,
      screenOn: false,
    };
  }

  #publish(state: VoiceState): void {
    this.#state = state;
    for (const listener of [...this.#listeners]) listener(state);
  }

  #change(fields: Partial<VoiceState>): void {
    this.#publish({ ...this.#state, ...fields });
  }

  #sound(name: VoiceSoundName): void {
    play_voice_sound(name, () => this.#platform.audioContext());
  }

  #current(generation: number): boolean {
    return generation === this.#generation;
  }

  // ---- settings ----

  async configure(settings: MediaSettings): Promise<void> {
    const next = normalize_media_settings(settings);
    const previousMicrophone = this.#settings.microphoneId;
    this.#settings = next;
    const gain = this.#microphone?.gain;
    if (gain && this.#context) {
      try {
        gain.gain.setTargetAtTime(next.microphoneVolume / 100, this.#context.currentTime, GAIN_TIME_CONSTANT_S);
      } catch {
        // the level moves with the next capture
      }
    }
    if (next.microphoneId !== previousMicrophone && this.#state.phase === 'connected') {
      await this.#replaceMicrophone(++this.#microphoneCounter);
    }
  }

  async configurePresentation(settings: PresentationSettings): Promise<void> {
    const next = normalize_presentation_settings(settings);
    if (next.fps === this.#presentation.fps && next.resolution === this.#presentation.resolution) return;
    this.#presentation = next;
    save_presentation_settings(next, () => this.#platform.storage());
    this.#change({ presentation: next });
    if (this.#screen) await this.#applyPresentation(this.#screen);
  }

  // ---- preview ----

  async preview(spaceId: string, roomId: string): Promise<void> {
    const phase = this.#state.phase;
    if (phase !== 'idle' && phase !== 'error') return;
    clearTimeout(this.#previewTimer);
    const target = { spaceId, roomId };
    this.#previewTarget = target;
    const still = () => this.#previewTarget === target && this.#peerId === null;
    try {
      const participants = roster_entries(await this.#client.peek(spaceId, roomId));
      if (still()) {
        this.#publish({
          ...this.#blank(),
          participants: participants.map((p) => ({
            connection: 'new',
            local: false,
            peerId: p.peerId,
            speaking: false,
            streams: [],
            username: p.username,
          })),
        });
      }
    } catch {
      // who is in the call is only a hint; the next round asks again
    }
    if (still()) this.#previewTimer = setTimeout(() => void this.preview(spaceId, roomId), PREVIEW_MS);
  }

  #stopPreview(): void {
    clearTimeout(this.#previewTimer);
    this.#previewTimer = undefined;
    this.#previewTarget = null;
  }

  // ---- join and leave ----

  async join(spaceId: string, roomId: string): Promise<boolean> {
    const phase = this.#state.phase;
    if (phase === 'joining' || phase === 'connected') return false;
    const devices = this.#platform.mediaDevices();
    if (!devices || typeof devices.getUserMedia !== 'function' || !this.#platform.peerConnection()) {
      this.#publish({ ...this.#blank(), phase: 'error', error: NO_WEBRTC });
      return false;
    }
    const generation = ++this.#generation;
    this.#stopPreview();
    this.#spaceId = spaceId;
    this.#roomId = roomId;
    const peerId = this.#platform.randomId().toLowerCase();
    this.#peerId = peerId;
    this.#publish({ ...this.#blank(), phase: 'joining' });

    try {
      this.#iceServers = await this.#client.iceServers();
    } catch {
      // the list in force serves
    }
    if (!this.#current(generation)) return false;

    let joinSent = false;
    try {
      const microphone = await this.#captureMicrophone(generation);
      if (!microphone) return false;
      this.#microphone = microphone;
      this.#startAnalyser(peerId, microphone.output);

      joinSent = true;
      const roster = await this.#client.join(spaceId, roomId, peerId);
      if (!this.#current(generation)) return false;
      this.#cursor = typeof roster.cursor === 'number' ? roster.cursor : 0;
      const entries = roster_entries(roster.participants);
      this.#ownName = entries.find((p) => p.peerId === peerId)?.username || 'You';
      this.#change({ error: null, phase: 'connected' });
      this.#sound('join');
      await this.#reconcile(roster, generation);
      if (!this.#current(generation)) return false;
      this.#schedulePoll(generation, FIRST_POLL_MS);
      this.#scheduleSpeaking(generation);
      this.#scheduleIceRefresh(generation);
      return true;
    } catch (failure) {
      if (!this.#current(generation)) return false;
      this.leave(false);
      // The node may have taken a join whose reply was lost: without a leave it would keep a
      // ghost that every other member offers to until the node drops it.
      if (joinSent) void this.#client.leave(spaceId, roomId, peerId);
      this.#publish({ ...this.#blank(), phase: 'error', error: media_error_text(failure) });
      return false;
    }
  }

  /** Resets everything at once; the leave request goes out without being waited for. */
  leave(notify = true): Promise<void> {
    const spaceId = this.#spaceId;
    const roomId = this.#roomId;
    const peerId = this.#peerId;
    const wasConnected = this.#state.phase === 'connected';
    const context = this.#context;

    this.#spaceId = null;
    this.#roomId = null;
    this.#peerId = null;
    this.#context = null;
    this.#generation += 1;
    this.#cameraCounter += 1;
    this.#screenCounter += 1;
    this.#microphoneCounter += 1;
    this.#cameraOperation = null;
    this.#screenOperation = null;

    clearTimeout(this.#pollTimer);
    clearTimeout(this.#speakingTimer);
    clearTimeout(this.#iceTimer);
    this.#stopPreview();

    for (const link of this.#links.values()) link.connection.close();
    this.#links.clear();

    stop_microphone(this.#microphone);
    stop_tracks(this.#camera);
    stop_tracks(this.#screen);
    this.#microphone = null;
    this.#camera = null;
    this.#screen = null;

    for (const peer of [...this.#analysers.keys()]) this.#removeAnalyser(peer);
    this.#speaking.clear();
    this.#cursor = 0;
    this.#ownName = '';

    this.#publish(this.#blank());
    if (wasConnected) this.#sound('leave');
    context?.close().catch(() => undefined);
    if (notify && spaceId !== null && roomId !== null && peerId !== null) void this.#client.leave(spaceId, roomId, peerId);
    return Promise.resolve();
  }

  // ---- microphone ----

  #audioContext(): AudioContext | null {
    if (this.#context) return this.#context;
    const Context = this.#platform.audioContext();
    if (!Context) return null;
    this.#context = new Context();
    return this.#context;
  }

  /** The microphone through the gain stage; null (the capture stopped) once the call moved on. */
  async #captureMicrophone(generation: number): Promise<Microphone | null> {
    const { stream: raw } = await open_microphone(this.#platform.mediaDevices(), this.#settings.microphoneId);
    if (!this.#current(generation)) {
      stop_tracks(raw);
      return null;
    }
    if (!this.#platform.audioContext()) return { raw, output: raw, gain: null };
    let gain: GainNode | null = null;
    try {
      const context = this.#audioContext()!;
      context.resume().catch(() => undefined);
      const source = context.createMediaStreamSource(raw);
      gain = context.createGain();
      gain.gain.value = this.#settings.microphoneVolume / 100;
      const destination = context.createMediaStreamDestination();
      source.connect(gain);
      gain.connect(destination);
      if (destination.stream.getAudioTracks().length === 0) throw new Error('no gain output');
      return { raw, output: destination.stream, gain };
    } catch {
      try {
        gain?.disconnect();
      } catch {
        // nothing to undo
      }
      return { raw, output: raw, gain: null };
    }
  }

  async #replaceMicrophone(token: number): Promise<void> {
    const generation = this.#generation;
    const old = this.#microphone;
    const oldTrack = old?.output.getAudioTracks()[0] ?? null;
    const stillCurrent = () => this.#current(generation) && token === this.#microphoneCounter;
    let fresh: Microphone | null = null;
    try {
      fresh = await this.#captureMicrophone(generation);
      if (!fresh || !stillCurrent() || this.#state.phase !== 'connected') {
        stop_microphone(fresh);
        return;
      }
      const track = fresh.output.getAudioTracks()[0];
      if (!track) throw new Error(NO_MICROPHONE_TRACK);
      track.enabled = !this.#state.muted;
      const swaps: Promise<void>[] = [];
      for (const link of this.#links.values()) {
        for (const sender of link.connection.getSenders()) {
          if (oldTrack !== null && sender.track === oldTrack) swaps.push(sender.replaceTrack(track));
        }
      }
      await Promise.all(swaps);
      if (!stillCurrent()) {
        stop_microphone(fresh);
        return;
      }
      this.#microphone = fresh;
      if (this.#peerId !== null) {
        this.#removeAnalyser(this.#peerId);
        this.#startAnalyser(this.#peerId, fresh.output);
      }
      stop_microphone(old);
      this.#change({ error: null });
    } catch (failure) {
      stop_microphone(fresh);
      if (stillCurrent()) this.#change({ error: media_error_text(failure) });
    }
  }

  toggleMute(): void {
    const output = this.#microphone?.output;
    if (!output) return;
    const muted = !this.#state.muted;
    for (const track of output.getAudioTracks()) track.enabled = !muted;
    this.#change({ muted });
    this.#sound(muted ? 'mute' : 'unmute');
  }

  toggleDeafen(): void {
    if (this.#state.phase !== 'connected') return;
    const deafened = !this.#state.deafened;
    this.#change({ deafened });
    this.#sound(deafened ? 'deafen' : 'undeafen');
  }

  // ---- camera and screen ----

  async toggleCamera(): Promise<void> {
    if (this.#state.phase !== 'connected') return;
    const token = ++this.#cameraCounter;
    // A press while a start is under way cancels that start: its token is no longer current.
    if (this.#cameraOperation !== null) return;
    if (this.#camera) {
      const camera = this.#camera;
      this.#camera = null;
      this.#removeStream(camera);
      stop_tracks(camera);
      this.#publishParticipants({ cameraOn: false, error: null });
      this.#sound('camera-off');
      return;
    }
    this.#cameraOperation = token;
    const generation = this.#generation;
    try {
      const devices = this.#platform.mediaDevices();
      if (!devices) throw new Error(NO_WEBRTC);
      const stream = await devices.getUserMedia({ audio: false, video: CAMERA_CONSTRAINTS });
      if (!this.#current(generation) || token !== this.#cameraCounter || this.#state.phase !== 'connected') {
        stop_tracks(stream);
        return;
      }
      this.#camera = stream;
      this.#addStream(stream, false);
      this.#publishParticipants({ cameraOn: true, error: null });
      this.#sound('camera-on');
    } catch (failure) {
      if (this.#current(generation) && token === this.#cameraCounter) this.#change({ error: media_error_text(failure) });
    } finally {
      if (this.#cameraOperation === token) this.#cameraOperation = null;
    }
  }

  toggleScreen(): Promise<void> {
    if (this.#state.phase !== 'connected') return Promise.resolve();
    const token = ++this.#screenCounter;
    if (this.#screenOperation !== null) return Promise.resolve();
    if (this.#screen) {
      this.#stopScreen(null, true);
      return Promise.resolve();
    }
    this.#screenOperation = token;
    const generation = this.#generation;
    // Asked for here, in the caller's own call chain: a capture asked for after an await is
    // outside the user's gesture, and WebKitGTK refuses it.
    let capture: Promise<MediaStream>;
    try {
      const devices = this.#platform.mediaDevices();
      if (!devices || typeof devices.getDisplayMedia !== 'function') throw new Error(NO_WEBRTC);
      capture = devices.getDisplayMedia({ audio: true, video: presentation_constraints(this.#presentation) });
    } catch (failure) {
      capture = Promise.reject(failure);
    }
    return this.#finishScreen(capture, token, generation);
  }

  async #finishScreen(capture: Promise<MediaStream>, token: number, generation: number): Promise<void> {
    const stale = () => !this.#current(generation) || token !== this.#screenCounter || this.#state.phase !== 'connected';
    try {
      const stream = await capture;
      if (stale()) {
        stop_tracks(stream);
        return;
      }
      await this.#applyPresentation(stream);
      if (stale()) {
        stop_tracks(stream);
        return;
      }
      this.#screen = stream;
      stream.getVideoTracks()[0]?.addEventListener('ended', () => this.#stopScreen(stream, true), { once: true });
      this.#addStream(stream, true);
      this.#publishParticipants({ error: null, screenAudio: stream.getAudioTracks().length > 0, screenOn: true });
      this.#sound('screen-on');
    } catch (failure) {
      if (this.#current(generation) && token === this.#screenCounter) this.#change({ error: media_error_text(failure) });
    } finally {
      if (this.#screenOperation === token) this.#screenOperation = null;
    }
  }

  #stopScreen(stream: MediaStream | null, sound: boolean): void {
    const screen = this.#screen;
    if (!screen || (stream !== null && stream !== screen)) return;
    this.#screen = null;
    this.#removeStream(screen);
    stop_tracks(screen);
    this.#publishParticipants({ screenAudio: false, screenOn: false });
    if (sound) this.#sound('screen-off');
  }

  async #applyPresentation(stream: MediaStream): Promise<void> {
    const track = stream.getVideoTracks()[0];
    if (!track) return;
    const settings = this.#presentation;
    try {
      track.contentHint = settings.fps >= 60 ? 'motion' : 'detail';
    } catch {
      // a hint only
    }
    if (typeof track.applyConstraints === 'function') {
      const steps: MediaTrackConstraints[] = [
        presentation_constraints(settings, true),
        presentation_constraints(settings, false),
        { frameRate: { ideal: settings.fps, max: settings.fps } },
      ];
      for (const constraints of steps) {
        try {
          await track.applyConstraints(constraints);
          break;
        } catch {
          // the next, looser form
        }
      }
    }
    await Promise.all([...this.#links.values()].map((link) => this.#applySenderParameters(link.connection, track)));
  }

  /** The share holds its resolution and keeps under the bitrate of its settings. */
  async #applySenderParameters(connection: RTCPeerConnection, track: MediaStreamTrack): Promise<void> {
    const sender = connection.getSenders().find((s) => s.track === track);
    if (!sender || typeof sender.getParameters !== 'function' || typeof sender.setParameters !== 'function') return;
    const settings = this.#presentation;
    const withEncodings = (change: (e: RTCRtpEncodingParameters) => RTCRtpEncodingParameters) => {
      const parameters = sender.getParameters() as RTCRtpSendParameters & { degradationPreference?: string };
      const encodings = parameters.encodings && parameters.encodings.length > 0 ? parameters.encodings : [{}];
      parameters.degradationPreference = 'maintain-resolution';
      parameters.encodings = encodings.map(change);
      return parameters;
    };
    try {
      await sender.setParameters(
        withEncodings((e) => ({
          ...e,
          maxBitrate: presentation_bitrate(settings),
          maxFramerate: settings.fps,
          priority: 'high',
          scaleResolutionDownBy: 1,
        })),
      );
    } catch {
      try {
        await sender.setParameters(withEncodings((e) => ({ ...e, maxFramerate: settings.fps, scaleResolutionDownBy: 1 })));
      } catch {
        // the encoder's own choices stand
      }
    }
  }

  /** Microphone, camera, screen: the order every peer receives them in. */
  #localStreams(): { stream: MediaStream; screen: boolean }[] {
    const streams: { stream: MediaStream; screen: boolean }[] = [];
    if (this.#microphone) streams.push({ stream: this.#microphone.output, screen: false });
    if (this.#camera) streams.push({ stream: this.#camera, screen: false });
    if (this.#screen) streams.push({ stream: this.#screen, screen: true });
    return streams;
  }

  #addStreamTo(link: PeerLink, stream: MediaStream, screen: boolean): void {
    for (const track of stream.getTracks()) link.connection.addTrack(track, stream);
    const video = stream.getVideoTracks()[0];
    if (screen && video) void this.#applySenderParameters(link.connection, video);
  }

  #addStream(stream: MediaStream, screen: boolean): void {
    for (const link of this.#links.values()) this.#addStreamTo(link, stream, screen);
  }

  #removeStream(stream: MediaStream): void {
    const tracks = new Set(stream.getTracks());
    for (const link of this.#links.values()) {
      for (const sender of link.connection.getSenders()) {
        if (sender.track && tracks.has(sender.track)) link.connection.removeTrack(sender);
      }
    }
  }

  // ---- polling and the roster ----

  #schedulePoll(generation: number, delay: number): void {
    clearTimeout(this.#pollTimer);
    this.#pollTimer = setTimeout(() => void this.#poll(generation), delay);
  }

  async #poll(generation: number): Promise<void> {
    if (!this.#current(generation) || this.#peerId === null || this.#spaceId === null || this.#roomId === null) return;
    const [spaceId, roomId, peerId] = [this.#spaceId, this.#roomId, this.#peerId];
    try {
      const roster = await this.#client.sync(spaceId, roomId, peerId, this.#cursor);
      if (!this.#current(generation)) return;
      await this.#takeRoster(roster, generation);
      return;
    } catch {
      if (!this.#current(generation)) return;
    }
    try {
      // The node may have dropped this peer (a long pause, a restart): join again as the same one.
      const roster = await this.#client.join(spaceId, roomId, peerId);
      if (!this.#current(generation)) return;
      await this.#takeRoster(roster, generation);
    } catch (failure) {
      if (!this.#current(generation)) return;
      this.#change({ error: SIGNALING_RECONNECTING + voice_error_text(failure) });
      this.#schedulePoll(generation, FAILED_POLL_MS);
    }
  }

  async #takeRoster(roster: VoiceRoster, generation: number): Promise<void> {
    if (typeof roster.cursor === 'number') this.#cursor = roster.cursor;
    await this.#reconcile(roster, generation);
    if (this.#current(generation)) this.#schedulePoll(generation, POLL_MS);
  }

  async #reconcile(roster: VoiceRoster, generation: number): Promise<void> {
    const own = this.#peerId;
    if (!this.#current(generation) || own === null) return;
    const entries = roster_entries(roster.participants).filter((p) => p.peerId !== own);
    const remote = new Set(entries.map((p) => p.peerId));
    for (const [peer, link] of [...this.#links]) {
      if (remote.has(peer)) continue;
      link.connection.close();
      this.#links.delete(peer);
      this.#removeAnalyser(peer);
      this.#speaking.delete(peer);
    }
    for (const entry of entries) this.#ensureLink(entry, generation);
    for (const signal of Array.isArray(roster.signals) ? roster.signals : []) {
      await this.#handleSignal(signal, generation);
      if (!this.#current(generation)) return;
    }
    this.#publishParticipants({ error: null });
  }

  #ensureLink(participant: RosterEntry, generation: number): PeerLink {
    const existing = this.#links.get(participant.peerId);
    if (existing) {
      existing.participant = participant;
      return existing;
    }
    const Connection = this.#platform.peerConnection()!;
    const connection = new Connection({ iceServers: this.#iceServers, iceCandidatePoolSize: ICE_CANDIDATE_POOL });
    const link: PeerLink = {
      connection,
      generation,
      ignoreOffer: false,
      makingOffer: false,
      participant,
      pendingCandidates: [],
      // Plain text comparison: both sides reach the same verdict without talking.
      polite: (this.#peerId ?? '') > participant.peerId,
      streams: new Map(),
    };
    this.#links.set(participant.peerId, link);
    const live = () => link.generation === this.#generation;

    connection.onicecandidate = (event) => {
      if (!event.candidate) return;
      this.#sendSignal(generation, participant.peerId, 'ice', event.candidate.toJSON()).catch(() => undefined);
    };
    connection.onnegotiationneeded = () => void this.#negotiate(link);
    connection.ontrack = (event) => {
      if (!live()) return;
      for (const stream of event.streams) {
        link.streams.set(stream.id, stream);
        this.#startAnalyser(link.participant.peerId, stream);
        stream.onremovetrack = () => {
          if (!live()) return;
          if (stream.getTracks().length === 0) link.streams.delete(stream.id);
          this.#publishParticipants();
        };
      }
      this.#publishParticipants();
    };
    connection.onconnectionstatechange = () => {
      if (!live()) return;
      this.#publishParticipants();
      if (connection.connectionState === 'failed') connection.restartIce();
    };

    for (const { stream, screen } of this.#localStreams()) this.#addStreamTo(link, stream, screen);
    this.#publishParticipants();
    return link;
  }

  async #negotiate(link: PeerLink): Promise<void> {
    const live = () => link.generation === this.#generation;
    link.makingOffer = true;
    try {
      await link.connection.setLocalDescription();
      if (!live()) return;
      await this.#sendSignal(link.generation, link.participant.peerId, 'offer', link.connection.localDescription);
    } catch (failure) {
      if (live()) this.#change({ error: voice_error_text(failure) });
    } finally {
      link.makingOffer = false;
    }
  }

  async #handleSignal(signal: ReceivedSignal, generation: number): Promise<void> {
    if (!this.#current(generation)) return;
    if (typeof signal !== 'object' || signal === null || !SIGNAL_TYPES.has(signal.type)) return;
    const link = this.#links.get(signal.fromPeerId);
    if (!link) return;
    const connection = link.connection;
    try {
      const payload: unknown = JSON.parse(signal.payload);
      if (signal.type === 'ice') {
        const candidate = payload as RTCIceCandidateInit;
        if (connection.remoteDescription) await connection.addIceCandidate(candidate);
        else link.pendingCandidates.push(candidate);
        return;
      }
      const description = payload as RTCSessionDescriptionInit;
      const collision = description.type === 'offer' && (link.makingOffer || connection.signalingState !== 'stable');
      link.ignoreOffer = collision && !link.polite;
      if (link.ignoreOffer) return;
      // On the polite side a colliding offer rolls our own back (the standard's implicit rollback).
      await connection.setRemoteDescription(description);
      for (const candidate of link.pendingCandidates.splice(0)) await connection.addIceCandidate(candidate);
      if (description.type === 'offer') {
        await connection.setLocalDescription();
        if (!this.#current(generation)) return;
        await this.#sendSignal(generation, signal.fromPeerId, 'answer', connection.localDescription);
      }
    } catch (failure) {
      if (!link.ignoreOffer && this.#current(generation)) this.#change({ error: voice_error_text(failure) });
    }
  }

  async #sendSignal(generation: number, toPeerId: string, type: SignalType, payload: unknown): Promise<void> {
    if (!this.#current(generation) || this.#peerId === null || this.#spaceId === null || this.#roomId === null) return;
    await this.#client.signal(this.#spaceId, this.#roomId, {
      payload: JSON.stringify(payload),
      peerId: this.#peerId,
      toPeerId,
      type,
    });
  }

  #publishParticipants(fields: Partial<VoiceState> = {}): void {
    const own = this.#peerId;
    if (own === null || this.#state.phase === 'idle') return;
    const participants: VoiceParticipant[] = [
      {
        connection: 'local',
        local: true,
        peerId: own,
        speaking: this.#speaking.get(own) ?? false,
        streams: [this.#camera, this.#screen].filter((s): s is MediaStream => s !== null),
        username: this.#ownName || 'You',
      },
    ];
    for (const [peer, link] of this.#links) {
      participants.push({
        connection: link.connection.connectionState,
        local: false,
        peerId: peer,
        speaking: this.#speaking.get(peer) ?? false,
        streams: [...link.streams.values()],
        username: link.participant.username,
      });
    }
    this.#change({ ...fields, participants });
  }

  // ---- speaking ----

  #startAnalyser(peerId: string, stream: MediaStream): void {
    if (this.#analysers.has(peerId) || stream.getAudioTracks().length === 0) return;
    try {
      const context = this.#audioContext();
      if (!context) return;
      const source = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = SPEAKING_FFT;
      source.connect(analyser);
      this.#analysers.set(peerId, { analyser, buffer: new Uint8Array(SPEAKING_FFT), source });
    } catch {
      // this peer's speaking flag stays off
    }
  }

  #removeAnalyser(peerId: string): void {
    const entry = this.#analysers.get(peerId);
    if (!entry) return;
    this.#analysers.delete(peerId);
    try {
      entry.source.disconnect();
    } catch {
      // already gone with its context
    }
  }

  #scheduleSpeaking(generation: number): void {
    clearTimeout(this.#speakingTimer);
    this.#speakingTimer = setTimeout(() => this.#speakingTick(generation), SPEAKING_TICK_MS);
  }

  #speakingTick(generation: number): void {
    if (!this.#current(generation) || this.#state.phase !== 'connected') return;
    let changed = false;
    for (const [peer, entry] of this.#analysers) {
      entry.analyser.getByteTimeDomainData(entry.buffer);
      const speaking = rms_level(entry.buffer) > SPEAKING_THRESHOLD;
      if ((this.#speaking.get(peer) ?? false) !== speaking) {
        this.#speaking.set(peer, speaking);
        changed = true;
      }
    }
    if (changed) this.#publishParticipants();
    this.#scheduleSpeaking(generation);
  }

  // ---- ICE refresh ----

  #scheduleIceRefresh(generation: number): void {
    clearTimeout(this.#iceTimer);
    this.#iceTimer = setTimeout(() => void this.#refreshIce(generation), ICE_REFRESH_MS);
  }

  async #refreshIce(generation: number): Promise<void> {
    try {
      const servers = await this.#client.iceServers();
      if (this.#current(generation) && this.#state.phase === 'connected') {
        this.#iceServers = servers;
        for (const link of this.#links.values()) {
          link.connection.setConfiguration({ ...link.connection.getConfiguration(), iceServers: servers });
        }
      }
    } catch {
      // the list in force keeps serving until the next refresh
    }
    if (this.#current(generation)) this.#scheduleIceRefresh(generation);
  }
}
