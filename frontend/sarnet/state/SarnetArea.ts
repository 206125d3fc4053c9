// Ties the spaces state to the frame's area switching, sign-out and media settings.
import type { MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { SectionDirector, StateKey, type SectionManager } from '../../lib/state/index.ts';
import type { SarnetGateway } from '../SarnetGateway.ts';
import { SarnetState } from './SarnetState.ts';
import {
  UnavailableRoomMessageClient,
  UnavailableVoiceSession,
  type RoomMessageClient,
  type VoiceSession,
} from './roomServices.ts';
import type { SarnetSnapshot } from './sarnetRecords.ts';

export const SARNET_KEY = new StateKey('sarnet');

export interface SarnetRoomServices {
  chat: RoomMessageClient;
  voice: VoiceSession;
}

/** The room services of a build whose transport to the rooms' nodes is not wired in. */
export function unavailable_room_services(): SarnetRoomServices {
  return { chat: new UnavailableRoomMessageClient(), voice: new UnavailableVoiceSession() };
}

export class SarnetArea {
  readonly state: SarnetState;
  readonly #director = new SectionDirector();
  readonly manager: SectionManager<SarnetSnapshot>;

  constructor(gateway: SarnetGateway, services: SarnetRoomServices = unavailable_room_services()) {
    this.manager = this.#director.register<SarnetSnapshot>(SARNET_KEY);
    this.state = new SarnetState(gateway, services.chat, services.voice);
  }

  get active(): boolean {
    return this.manager.current !== null;
  }

  /** Called with the current snapshot at once, then after every change; null while stopped. */
  subscribe(fn: (snapshot: SarnetSnapshot | null) => void): () => void {
    return this.manager.subscribe(fn);
  }

  start(): void {
    this.manager.change(this.state);
  }

  stop(): void {
    this.manager.change(null);
  }

  reset(): void {
    this.state.reset();
  }

  configureMedia(settings: MediaSettings): void {
    this.state.configureMedia(settings);
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}
