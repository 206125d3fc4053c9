// The call's road to its peers: the room's node is asked for what changed since the last
// cursor (roster and signals), soon after joining and then at a steady pace; a failed ask
// joins again as the same peer, and failing that, says so and tries again later.
// The asks also keep this peer in the room (the node drops one that stops asking), so they go
// on while the page works through what earlier ones brought: each answer joins a queue taken
// in order, and a burst of negotiations on a slow machine cannot cost the call its place.
import type { VoiceRoster } from '../room/records.ts';
import type { PeerLinks } from './PeerLinks.ts';
import type { Timer, VoiceCall } from './voiceCall.ts';
import { SIGNALING_RECONNECTING, voice_error_text } from './voiceErrors.ts';

export const FIRST_POLL_MS = 150;
export const POLL_MS = 800;
export const FAILED_POLL_MS = 2_000;

export class RoomPolling {
  readonly #call: VoiceCall;
  readonly #links: PeerLinks;
  /** Where the node's next answer starts. */
  cursor = 0;
  #timer: Timer | undefined;
  /** The answers taken so far, in the order they came. */
  #taken: Promise<void> = Promise.resolve();

  constructor(call: VoiceCall, links: PeerLinks) {
    this.#call = call;
    this.#links = links;
  }

  schedule(generation: number, delay: number): void {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => void this.#poll(generation), delay);
  }

  stop(): void {
    clearTimeout(this.#timer);
    this.cursor = 0;
    // A round of the call that ended may still be waiting on the node; the next call's rounds
    // do not queue behind it (its own steps end at the generation check).
    this.#taken = Promise.resolve();
  }

  async #poll(generation: number): Promise<void> {
    const call = this.#call;
    if (!call.current(generation) || call.peerId === null || call.spaceId === null || call.roomId === null) return;
    const [spaceId, roomId, peerId] = [call.spaceId, call.roomId, call.peerId];
    try {
      const roster = await call.client.sync(spaceId, roomId, peerId, this.cursor);
      if (!call.current(generation)) return;
      this.#take(roster, generation);
      return;
    } catch {
      if (!call.current(generation)) return;
    }
    try {
      // The node may have dropped this peer (a long pause, a restart): join again as the same one.
      const roster = await call.client.join(spaceId, roomId, peerId);
      if (!call.current(generation)) return;
      this.#take(roster, generation);
    } catch (failure) {
      if (!call.current(generation)) return;
      call.change({ error: SIGNALING_RECONNECTING + voice_error_text(failure) });
      this.schedule(generation, FAILED_POLL_MS);
    }
  }

  #take(roster: VoiceRoster, generation: number): void {
    if (typeof roster.cursor === 'number') this.cursor = roster.cursor;
    const [call, links] = [this.#call, this.#links];
    this.#taken = this.#taken
      .then(() => links.reconcile(roster, generation))
      .catch((failure: unknown) => {
        if (call.current(generation)) call.change({ error: voice_error_text(failure) });
      });
    this.schedule(generation, POLL_MS);
  }
}
