// What the parts of one call share: the signalling client and the platform, the published
// state, where the call is (space, room, own peer), the generation that every waiting step
// carries, and the one audio context the microphone's gain and the speaking levels use.
import type { PresentationSettings } from './presentationSettings.ts';
import type { VoiceSignalClient } from '../room/VoiceSignalClient.ts';
import { play_voice_sound, type VoiceSoundName } from './voiceSounds.ts';
import { pageStorage } from '../../lib/localStore.ts';
import { desktop_peer_connection } from './desktop/desktopCalls.ts';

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
  /** Whether a stream read into an audio context keeps the delay of every stall (see catchUpSource.ts). */
  streamSourcesFallBehind?(): boolean;
  randomId(): string;
  storage(): Storage | undefined;
}

/** The page's local storage, or none where the page may not use it. */
export const pagePlatform: VoicePlatform = {
  mediaDevices: () => (typeof navigator === 'undefined' ? undefined : (navigator.mediaDevices ?? undefined)),
  // The desktop's web view has no peer connections of its own: the shell runs them.
  peerConnection: () => (typeof RTCPeerConnection === 'undefined' ? desktop_peer_connection() : RTCPeerConnection),
  audioContext: () => (typeof window === 'undefined' ? undefined : (window.AudioContext ?? undefined)),
  // The desktop's web view, told apart as above.
  streamSourcesFallBehind: () => typeof window !== 'undefined' && typeof RTCPeerConnection === 'undefined',
  randomId: () => crypto.randomUUID(),
  storage: pageStorage,
};

/** What the session needs of the room's signalling client. */
export type VoiceSignaling = Pick<VoiceSignalClient, 'iceServers' | 'join' | 'leave' | 'peek' | 'signal' | 'sync'>;

export type Timer = ReturnType<typeof setTimeout>;

export function stop_tracks(stream: MediaStream | null | undefined): void {
  if (!stream) return;
  for (const track of stream.getTracks()) track.stop();
}

export class VoiceCall {
  /** Moved by join and leave: a step that carries an older one does nothing more. */
  generation = 0;
  spaceId: string | null = null;
  roomId: string | null = null;
  peerId: string | null = null;

  readonly client: VoiceSignaling;
  readonly platform: VoicePlatform;
  readonly #read: () => VoiceState;
  readonly #write: (state: VoiceState) => void;
  #showParticipants: (fields: Partial<VoiceState>) => void = () => undefined;
  #context: AudioContext | null = null;

  constructor(client: VoiceSignaling, platform: VoicePlatform, read: () => VoiceState, write: (state: VoiceState) => void) {
    this.client = client;
    this.platform = platform;
    this.#read = read;
    this.#write = write;
  }

  get state(): VoiceState {
    return this.#read();
  }

  publish(state: VoiceState): void {
    this.#write(state);
  }

  change(fields: Partial<VoiceState>): void {
    this.#write({ ...this.#read(), ...fields });
  }

  /** The session hands in how the participants are drawn; every part that changes them calls it. */
  showParticipantsWith(show: (fields: Partial<VoiceState>) => void): void {
    this.#showParticipants = show;
  }

  showParticipants(fields: Partial<VoiceState> = {}): void {
    this.#showParticipants(fields);
  }

  current(generation: number): boolean {
    return generation === this.generation;
  }

  sound(name: VoiceSoundName): void {
    play_voice_sound(name, () => this.platform.audioContext());
  }

  /** The call's audio context, made on first use; none where the platform has none. */
  audioContext(): AudioContext | null {
    if (this.#context) return this.#context;
    const Context = this.platform.audioContext();
    if (!Context) return null;
    this.#context = new Context();
    return this.#context;
  }

  /** The context in use, if any, handed over for closing; the next use makes a new one. */
  takeAudioContext(): AudioContext | null {
    const context = this.#context;
    this.#context = null;
    return context;
  }

  /** The context in use, without making one. */
  get liveAudioContext(): AudioContext | null {
    return this.#context;
  }
}
