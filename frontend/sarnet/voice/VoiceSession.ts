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
 * - `VoiceState` and `VoiceParticipant` (voiceCall.ts, exported here too); participants'
 *   `username` and the `error` text come from outside and are data for text nodes, never markup.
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
 *
 * The session joins the call's parts over one shared `VoiceCall`: `PeerLinks` (the mesh and
 * its negotiation), `RoomPolling` (roster and signals from the node), `LocalMedia`
 * (microphone, camera, screen) and `SpeakingDetector` (the speaking flags).
 */
import { DEFAULT_MEDIA_SETTINGS, type MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { LocalMedia } from './LocalMedia.ts';
import { PeerLinks, roster_entries } from './PeerLinks.ts';
import type { PresentationSettings } from './presentationSettings.ts';
import { FIRST_POLL_MS, RoomPolling } from './RoomPolling.ts';
import { SpeakingDetector } from './SpeakingDetector.ts';
import {
  VoiceCall,
  pagePlatform,
  type Timer,
  type VoiceParticipant,
  type VoicePlatform,
  type VoiceSignaling,
  type VoiceState,
} from './voiceCall.ts';
import { NO_WEBRTC, media_error_text } from './voiceErrors.ts';

export {
  pagePlatform,
  type VoiceParticipant,
  type VoicePhase,
  type VoicePlatform,
  type VoiceSignaling,
  type VoiceState,
} from './voiceCall.ts';
export { DEFAULT_ICE_SERVERS, ICE_CANDIDATE_POOL, ICE_REFRESH_MS, OFFER_RESEND_MS } from './PeerLinks.ts';
export { FAILED_POLL_MS, FIRST_POLL_MS, POLL_MS } from './RoomPolling.ts';
export { SPEAKING_FFT, SPEAKING_THRESHOLD, SPEAKING_TICK_MS } from './SpeakingDetector.ts';
export { CAMERA_CONSTRAINTS, GAIN_TIME_CONSTANT_S } from './LocalMedia.ts';

export const PREVIEW_MS = 5_000;

export class VoiceSession {
  readonly #listeners = new Set<(state: VoiceState) => void>();
  readonly #call: VoiceCall;
  readonly #speaking: SpeakingDetector;
  readonly #links: PeerLinks;
  readonly #media: LocalMedia;
  readonly #polling: RoomPolling;
  #state: VoiceState;

  #ownName = '';
  #previewTarget: { spaceId: string; roomId: string } | null = null;
  #previewTimer: Timer | undefined;

  constructor(client: VoiceSignaling, settings: MediaSettings = DEFAULT_MEDIA_SETTINGS, platform: VoicePlatform = pagePlatform) {
    const call = new VoiceCall(client, platform, () => this.#state, (state) => this.#publish(state));
    this.#call = call;
    this.#speaking = new SpeakingDetector(call);
    this.#links = new PeerLinks(call, {
      localStreams: () => this.#media.streams(),
      tuneScreenSender: (connection, track) => this.#media.tuneScreenSender(connection, track),
      remoteStream: (peerId, stream) => this.#speaking.listen(peerId, stream),
      peerGone: (peerId) => this.#speaking.forget(peerId),
    });
    this.#media = new LocalMedia(call, this.#links, this.#speaking, settings);
    this.#polling = new RoomPolling(call, this.#links);
    call.showParticipantsWith((fields) => this.#publishParticipants(fields));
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
      presentation: this.#media.presentation,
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

  // ---- settings ----

  configure(settings: MediaSettings): Promise<void> {
    return this.#media.configure(settings);
  }

  configurePresentation(settings: PresentationSettings): Promise<void> {
    return this.#media.configurePresentation(settings);
  }

  // ---- preview ----

  async preview(spaceId: string, roomId: string): Promise<void> {
    const phase = this.#state.phase;
    if (phase !== 'idle' && phase !== 'error') return;
    clearTimeout(this.#previewTimer);
    const target = { spaceId, roomId };
    this.#previewTarget = target;
    const still = () => this.#previewTarget === target && this.#call.peerId === null;
    try {
      const participants = roster_entries(await this.#call.client.peek(spaceId, roomId));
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
    const call = this.#call;
    const phase = this.#state.phase;
    if (phase === 'joining' || phase === 'connected') return false;
    const devices = call.platform.mediaDevices();
    if (!devices || typeof devices.getUserMedia !== 'function' || !call.platform.peerConnection()) {
      this.#publish({ ...this.#blank(), phase: 'error', error: NO_WEBRTC });
      return false;
    }
    const generation = ++call.generation;
    this.#stopPreview();
    call.spaceId = spaceId;
    call.roomId = roomId;
    const peerId = call.platform.randomId().toLowerCase();
    call.peerId = peerId;
    this.#publish({ ...this.#blank(), phase: 'joining' });

    await this.#links.loadIceServers();
    if (!call.current(generation)) return false;

    let joinSent = false;
    try {
      if (!(await this.#media.startMicrophone(generation, peerId))) return false;

      joinSent = true;
      const roster = await call.client.join(spaceId, roomId, peerId);
      if (!call.current(generation)) return false;
      this.#polling.cursor = typeof roster.cursor === 'number' ? roster.cursor : 0;
      const entries = roster_entries(roster.participants);
      this.#ownName = entries.find((p) => p.peerId === peerId)?.username || 'You';
      this.#change({ error: null, phase: 'connected' });
      call.sound('join');
      await this.#links.reconcile(roster, generation);
      if (!call.current(generation)) return false;
      this.#polling.schedule(generation, FIRST_POLL_MS);
      this.#speaking.start(generation);
      this.#links.scheduleIceRefresh(generation);
      return true;
    } catch (failure) {
      if (!call.current(generation)) return false;
      this.leave(false);
      // The node may have taken a join whose reply was lost: without a leave it would keep a
      // ghost that every other member offers to until the node drops it.
      if (joinSent) void call.client.leave(spaceId, roomId, peerId);
      this.#publish({ ...this.#blank(), phase: 'error', error: media_error_text(failure) });
      return false;
    }
  }

  /** Resets everything at once; the leave request goes out without being waited for. */
  leave(notify = true): Promise<void> {
    const call = this.#call;
    const spaceId = call.spaceId;
    const roomId = call.roomId;
    const peerId = call.peerId;
    const wasConnected = this.#state.phase === 'connected';
    const context = call.takeAudioContext();

    call.spaceId = null;
    call.roomId = null;
    call.peerId = null;
    call.generation += 1;

    this.#polling.stop();
    this.#stopPreview();
    this.#links.closeAll();
    this.#media.stop();
    this.#speaking.stop();
    this.#ownName = '';

    this.#publish(this.#blank());
    if (wasConnected) call.sound('leave');
    context?.close().catch(() => undefined);
    if (notify && spaceId !== null && roomId !== null && peerId !== null) void call.client.leave(spaceId, roomId, peerId);
    return Promise.resolve();
  }

  // ---- the user's controls ----

  toggleMute(): void {
    this.#media.toggleMute();
  }

  toggleDeafen(): void {
    if (this.#state.phase !== 'connected') return;
    const deafened = !this.#state.deafened;
    this.#change({ deafened });
    this.#call.sound(deafened ? 'deafen' : 'undeafen');
  }

  toggleCamera(): Promise<void> {
    return this.#media.toggleCamera();
  }

  /** Call straight from the click handler: see the note at the top of this file. */
  toggleScreen(): Promise<void> {
    return this.#media.toggleScreen();
  }

  // ---- participants ----

  #publishParticipants(fields: Partial<VoiceState> = {}): void {
    const own = this.#call.peerId;
    if (own === null || this.#state.phase === 'idle') return;
    const participants: VoiceParticipant[] = [
      {
        connection: 'local',
        local: true,
        peerId: own,
        speaking: this.#speaking.speaking(own),
        streams: this.#media.shown(),
        username: this.#ownName || 'You',
      },
    ];
    for (const peer of this.#links.peers()) {
      participants.push({
        connection: peer.connection,
        local: false,
        peerId: peer.peerId,
        speaking: this.#speaking.speaking(peer.peerId),
        streams: peer.streams,
        username: peer.username,
      });
    }
    this.#change({ ...fields, participants });
  }
}
