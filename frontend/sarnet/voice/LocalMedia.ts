// What the user sends: the microphone through a gain stage (its level and device follow the
// settings), the camera and the screen share with the presentation settings, each start
// carrying its own counter so that a later press or a leave cancels it.
import { normalize_media_settings, type MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { open_microphone } from '../../sollery/media/mediaDevices.ts';
import type { LocalStream, PeerLinks } from './PeerLinks.ts';
import {
  load_presentation_settings,
  normalize_presentation_settings,
  presentation_bitrate,
  presentation_constraints,
  save_presentation_settings,
  type PresentationSettings,
} from './presentationSettings.ts';
import { CatchUpSource } from './catchUpSource.ts';
import type { SpeakingDetector } from './SpeakingDetector.ts';
import { note_track_origin } from '../../lib/media/trackOrigins.ts';
import { stop_tracks, type VoiceCall } from './voiceCall.ts';
import { NO_MICROPHONE_TRACK, NO_WEBRTC, media_error_text } from './voiceErrors.ts';

export const GAIN_TIME_CONSTANT_S = 0.015;
export const CAMERA_CONSTRAINTS: MediaTrackConstraints = {
  frameRate: { ideal: 30, max: 60 },
  height: { ideal: 720 },
  width: { ideal: 1280 },
};

interface Microphone {
  raw: MediaStream;
  output: MediaStream;
  gain: GainNode | null;
  catchUp: CatchUpSource | null;
}

function stop_microphone(mic: Microphone | null): void {
  if (!mic) return;
  stop_tracks(mic.output);
  if (mic.raw !== mic.output) stop_tracks(mic.raw);
  mic.catchUp?.close();
  try {
    mic.gain?.disconnect();
  } catch {
    // already gone with its context
  }
}

export class LocalMedia {
  readonly #call: VoiceCall;
  readonly #links: PeerLinks;
  readonly #speaking: SpeakingDetector;
  #settings: MediaSettings;
  #presentation: PresentationSettings;

  #cameraCounter = 0;
  #cameraOperation: number | null = null;
  #screenCounter = 0;
  #screenOperation: number | null = null;
  #microphoneCounter = 0;

  #microphone: Microphone | null = null;
  #camera: MediaStream | null = null;
  #screen: MediaStream | null = null;

  constructor(call: VoiceCall, links: PeerLinks, speaking: SpeakingDetector, settings: MediaSettings) {
    this.#call = call;
    this.#links = links;
    this.#speaking = speaking;
    this.#settings = normalize_media_settings(settings);
    this.#presentation = load_presentation_settings(() => call.platform.storage());
  }

  get presentation(): PresentationSettings {
    return this.#presentation;
  }

  /** Microphone, camera, screen: the order every peer receives them in. */
  streams(): LocalStream[] {
    const streams: LocalStream[] = [];
    if (this.#microphone) streams.push({ stream: this.#microphone.output, screen: false, lasting: true });
    if (this.#camera) streams.push({ stream: this.#camera, screen: false });
    if (this.#screen) streams.push({ stream: this.#screen, screen: true });
    return streams;
  }

  /** The video the user shows: camera, then screen. */
  shown(): MediaStream[] {
    return [this.#camera, this.#screen].filter((s): s is MediaStream => s !== null);
  }

  /** Stops everything the user sends; starts under way find their counters moved. */
  stop(): void {
    this.#cameraCounter += 1;
    this.#screenCounter += 1;
    this.#microphoneCounter += 1;
    this.#cameraOperation = null;
    this.#screenOperation = null;
    stop_microphone(this.#microphone);
    stop_tracks(this.#camera);
    stop_tracks(this.#screen);
    this.#microphone = null;
    this.#camera = null;
    this.#screen = null;
  }

  // ---- settings ----

  async configure(settings: MediaSettings): Promise<void> {
    const call = this.#call;
    const next = normalize_media_settings(settings);
    const previousMicrophone = this.#settings.microphoneId;
    this.#settings = next;
    const gain = this.#microphone?.gain;
    const context = call.liveAudioContext;
    if (gain && context) {
      try {
        gain.gain.setTargetAtTime(next.microphoneVolume / 100, context.currentTime, GAIN_TIME_CONSTANT_S);
      } catch {
        // the level moves with the next capture
      }
    }
    if (next.microphoneId !== previousMicrophone && call.state.phase === 'connected') {
      await this.#replaceMicrophone(++this.#microphoneCounter);
    }
  }

  async configurePresentation(settings: PresentationSettings): Promise<void> {
    const next = normalize_presentation_settings(settings);
    if (next.fps === this.#presentation.fps && next.resolution === this.#presentation.resolution) return;
    this.#presentation = next;
    save_presentation_settings(next, () => this.#call.platform.storage());
    this.#call.change({ presentation: next });
    if (this.#screen) await this.#applyPresentation(this.#screen);
  }

  // ---- microphone ----

  /** Opens the microphone for a joining call; false (the capture stopped) once the call moved on. */
  async startMicrophone(generation: number, peerId: string): Promise<boolean> {
    const microphone = await this.#captureMicrophone(generation);
    if (!microphone) return false;
    this.#microphone = microphone;
    this.#speaking.listen(peerId, microphone.output);
    return true;
  }

  /** The microphone through the gain stage; null (the capture stopped) once the call moved on. */
  async #captureMicrophone(generation: number): Promise<Microphone | null> {
    const call = this.#call;
    const { stream: raw } = await open_microphone(call.platform.mediaDevices(), this.#settings.microphoneId);
    if (!call.current(generation)) {
      stop_tracks(raw);
      return null;
    }
    if (!call.platform.audioContext()) return { raw, output: raw, gain: null, catchUp: null };
    let gain: GainNode | null = null;
    let catchUp: CatchUpSource | null = null;
    try {
      const context = call.audioContext()!;
      context.resume().catch(() => undefined);
      gain = context.createGain();
      gain.gain.value = this.#settings.microphoneVolume / 100;
      const destination = context.createMediaStreamDestination();
      if (call.platform.streamSourcesFallBehind?.()) catchUp = new CatchUpSource(context, raw, gain);
      else context.createMediaStreamSource(raw).connect(gain);
      gain.connect(destination);
      if (destination.stream.getAudioTracks().length === 0) throw new Error('no gain output');
      for (const track of destination.stream.getAudioTracks()) note_track_origin(track, gain);
      return { raw, output: destination.stream, gain, catchUp };
    } catch {
      catchUp?.close();
      try {
        gain?.disconnect();
      } catch {
        // nothing to undo
      }
      return { raw, output: raw, gain: null, catchUp: null };
    }
  }

  async #replaceMicrophone(token: number): Promise<void> {
    const call = this.#call;
    const generation = call.generation;
    const old = this.#microphone;
    const oldTrack = old?.output.getAudioTracks()[0] ?? null;
    const stillCurrent = () => call.current(generation) && token === this.#microphoneCounter;
    let fresh: Microphone | null = null;
    try {
      fresh = await this.#captureMicrophone(generation);
      if (!fresh || !stillCurrent() || call.state.phase !== 'connected') {
        stop_microphone(fresh);
        return;
      }
      const track = fresh.output.getAudioTracks()[0];
      if (!track) throw new Error(NO_MICROPHONE_TRACK);
      track.enabled = !call.state.muted;
      await this.#links.replaceTrack(oldTrack, track);
      if (!stillCurrent()) {
        stop_microphone(fresh);
        return;
      }
      this.#microphone = fresh;
      if (call.peerId !== null) {
        this.#speaking.unlisten(call.peerId);
        this.#speaking.listen(call.peerId, fresh.output);
      }
      stop_microphone(old);
      call.change({ error: null });
    } catch (failure) {
      stop_microphone(fresh);
      if (stillCurrent()) call.change({ error: media_error_text(failure) });
    }
  }

  toggleMute(): void {
    const call = this.#call;
    const output = this.#microphone?.output;
    if (!output) return;
    const muted = !call.state.muted;
    for (const track of output.getAudioTracks()) track.enabled = !muted;
    call.change({ muted });
    call.sound(muted ? 'mute' : 'unmute');
  }

  // ---- camera ----

  async toggleCamera(): Promise<void> {
    const call = this.#call;
    if (call.state.phase !== 'connected') return;
    const token = ++this.#cameraCounter;
    // A press while a start is under way cancels that start: its token is no longer current.
    if (this.#cameraOperation !== null) return;
    if (this.#camera) {
      const camera = this.#camera;
      this.#camera = null;
      this.#links.removeStream(camera);
      stop_tracks(camera);
      call.showParticipants({ cameraOn: false, error: null });
      call.sound('camera-off');
      return;
    }
    this.#cameraOperation = token;
    const generation = call.generation;
    try {
      const devices = call.platform.mediaDevices();
      if (!devices) throw new Error(NO_WEBRTC);
      const stream = await devices.getUserMedia({ audio: false, video: CAMERA_CONSTRAINTS });
      if (!call.current(generation) || token !== this.#cameraCounter || call.state.phase !== 'connected') {
        stop_tracks(stream);
        return;
      }
      this.#camera = stream;
      this.#links.addStream(stream, false);
      call.showParticipants({ cameraOn: true, error: null });
      call.sound('camera-on');
    } catch (failure) {
      if (call.current(generation) && token === this.#cameraCounter) call.change({ error: media_error_text(failure) });
    } finally {
      if (this.#cameraOperation === token) this.#cameraOperation = null;
    }
  }

  // ---- screen ----

  toggleScreen(): Promise<void> {
    const call = this.#call;
    if (call.state.phase !== 'connected') return Promise.resolve();
    const token = ++this.#screenCounter;
    if (this.#screenOperation !== null) return Promise.resolve();
    if (this.#screen) {
      this.#stopScreen(null, true);
      return Promise.resolve();
    }
    this.#screenOperation = token;
    const generation = call.generation;
    // Asked for here, in the caller's own call chain: a capture asked for after an await is
    // outside the user's gesture, and WebKitGTK refuses it.
    let capture: Promise<MediaStream>;
    try {
      const devices = call.platform.mediaDevices();
      if (!devices || typeof devices.getDisplayMedia !== 'function') throw new Error(NO_WEBRTC);
      capture = devices.getDisplayMedia({ audio: true, video: presentation_constraints(this.#presentation) });
    } catch (failure) {
      capture = Promise.reject(failure);
    }
    return this.#finishScreen(capture, token, generation);
  }

  async #finishScreen(capture: Promise<MediaStream>, token: number, generation: number): Promise<void> {
    const call = this.#call;
    const stale = () => !call.current(generation) || token !== this.#screenCounter || call.state.phase !== 'connected';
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
      this.#links.addStream(stream, true);
      call.showParticipants({ error: null, screenAudio: stream.getAudioTracks().length > 0, screenOn: true });
      call.sound('screen-on');
    } catch (failure) {
      if (call.current(generation) && token === this.#screenCounter) call.change({ error: media_error_text(failure) });
    } finally {
      if (this.#screenOperation === token) this.#screenOperation = null;
    }
  }

  #stopScreen(stream: MediaStream | null, sound: boolean): void {
    const screen = this.#screen;
    if (!screen || (stream !== null && stream !== screen)) return;
    this.#screen = null;
    this.#links.removeStream(screen);
    stop_tracks(screen);
    this.#call.showParticipants({ screenAudio: false, screenOn: false });
    if (sound) this.#call.sound('screen-off');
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
    await Promise.all(this.#links.connections().map((connection) => this.tuneScreenSender(connection, track)));
  }

  /** The share holds its resolution and keeps under the bitrate of its settings. */
  async tuneScreenSender(connection: RTCPeerConnection, track: MediaStreamTrack): Promise<void> {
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
}
