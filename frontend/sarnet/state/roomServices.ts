// What the spaces state needs of the room's chat client and of the voice call, by the names
// those classes carry. The real ones talk to the room's storage node; until they are wired in,
// the placeholders below answer every call with the service's own unavailable sentence.
import type { MediaSettings } from '../../sollery/media/MediaSettings.ts';
import type { MessagePage, RoomMessage } from '../room/records.ts';
import { SARNET_UNAVAILABLE } from '../SarnetGateway.ts';
import { DEFAULT_PRESENTATION, type PresentationSettings } from '../voice/presentationSettings.ts';
import type { VoiceState } from '../voice/VoiceSession.ts';

export type { MessagePage as RoomMessagePage, RoomMessage } from '../room/records.ts';

export interface RoomMessageClient {
  listMessages(spaceId: string, roomId: string, cursor: string | null, limit: number): Promise<MessagePage>;
  /** Undefined when the node's reply carried no message. */
  createMessage(spaceId: string, roomId: string, body: string): Promise<RoomMessage | undefined>;
  deleteMessage(spaceId: string, roomId: string, messageId: string): Promise<void>;
  /** Drops the cached room routes and node connections. */
  reset(): void;
}

export type { PresentationSettings } from '../voice/presentationSettings.ts';
export type { VoiceParticipant, VoicePhase, VoiceState } from '../voice/VoiceSession.ts';

export interface VoiceSession {
  subscribe(listener: (state: VoiceState) => void): () => void;
  join(spaceId: string, roomId: string): Promise<boolean>;
  leave(): Promise<void>;
  preview(spaceId: string, roomId: string): Promise<void> | void;
  toggleMute(): void;
  toggleDeafen(): void;
  toggleCamera(): Promise<void> | void;
  toggleScreen(): Promise<void> | void;
  configurePresentation(settings: PresentationSettings): Promise<void> | void;
  configure(settings: MediaSettings): Promise<void> | void;
}


export function blank_voice_state(presentation: PresentationSettings = DEFAULT_PRESENTATION): VoiceState {
  return {
    cameraOn: false,
    deafened: false,
    error: null,
    muted: false,
    participants: [],
    phase: 'idle',
    presentation: { ...presentation },
    screenAudio: false,
    screenOn: false,
  };
}

/** The chat of a build without the room transport: every request fails with a sentence. */
export class UnavailableRoomMessageClient implements RoomMessageClient {
  async listMessages(): Promise<MessagePage> {
    throw new Error(SARNET_UNAVAILABLE);
  }
  async createMessage(): Promise<RoomMessage> {
    throw new Error(SARNET_UNAVAILABLE);
  }
  async deleteMessage(): Promise<void> {
    throw new Error(SARNET_UNAVAILABLE);
  }
  reset(): void {}
}

/** The call of a build without the voice session: joining fails with a sentence in `error`. */
export class UnavailableVoiceSession implements VoiceSession {
  #state: VoiceState = blank_voice_state();
  readonly #listeners = new Set<(state: VoiceState) => void>();

  subscribe(listener: (state: VoiceState) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#state);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  #publish(next: VoiceState): void {
    this.#state = next;
    for (const listener of [...this.#listeners]) listener(next);
  }

  async join(): Promise<boolean> {
    this.#publish({ ...blank_voice_state(this.#state.presentation), phase: 'error', error: SARNET_UNAVAILABLE });
    return false;
  }

  async leave(): Promise<void> {
    if (this.#state.phase !== 'idle' || this.#state.error !== null) this.#publish(blank_voice_state(this.#state.presentation));
  }

  preview(): void {}
  toggleMute(): void {}
  toggleDeafen(): void {}
  toggleCamera(): void {}
  toggleScreen(): void {}
  configurePresentation(settings: PresentationSettings): void {
    this.#publish({ ...this.#state, presentation: { ...settings } });
  }
  configure(): void {}
}
