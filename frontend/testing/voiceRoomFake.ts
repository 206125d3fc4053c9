// One room's call signalling in memory, for sessions that talk to each other through it as
// through the node: joins and leaves, the roster, signals handed on in order behind a cursor.
// Like the double, it can hold every signal for a while (a slow node) and lose answers.
import { vi } from 'vitest';
import type { ReceivedSignal, RosterEntry, VoiceRoster, VoiceSignal } from '../sarnet/room/records.ts';
import type { VoiceSignaling } from '../sarnet/voice/voiceCall.ts';

interface StoredSignal extends ReceivedSignal {
  seq: number;
  toPeerId: string;
}

export class VoiceRoomFake {
  participants: RosterEntry[] = [];
  signals: StoredSignal[] = [];
  /** While set, signals are stored and handed to nobody; cleared, they go out at the next sync. */
  holdSignals = false;
  /** The next answers are taken and never handed on. */
  dropAnswers = 0;
  droppedAnswers = 0;
  #seq = 0;

  /** A signalling client for one user of the room. */
  client(username: string) {
    const sent: VoiceSignal[] = [];
    const roster = (peerId: string, after: number): VoiceRoster => ({
      cursor: this.holdSignals ? after : this.#seq,
      participants: this.participants.map((p) => ({ ...p })),
      signals: this.holdSignals
        ? []
        : this.signals.filter((s) => s.toPeerId === peerId && s.seq > after).map(({ fromPeerId, type, payload }) => ({ fromPeerId, type, payload })),
    });
    const client = {
      sent,
      iceServers: vi.fn(async (): Promise<RTCIceServer[]> => [{ urls: 'stun:room' }]),
      join: vi.fn(async (_s: string, _r: string, peerId: string): Promise<VoiceRoster> => {
        if (!this.participants.some((p) => p.peerId === peerId)) this.participants.push({ peerId, username });
        return roster(peerId, this.#seq);
      }),
      leave: vi.fn(async (_s: string, _r: string, peerId: string): Promise<void> => {
        this.participants = this.participants.filter((p) => p.peerId !== peerId);
      }),
      peek: vi.fn(async (): Promise<RosterEntry[]> => this.participants.map((p) => ({ ...p }))),
      signal: vi.fn(async (_s: string, _r: string, signal: VoiceSignal): Promise<void> => {
        sent.push(signal);
        if (signal.type === 'answer' && this.dropAnswers > 0) {
          this.dropAnswers -= 1;
          this.droppedAnswers += 1;
          return;
        }
        this.#seq += 1;
        this.signals.push({ seq: this.#seq, fromPeerId: signal.peerId, toPeerId: signal.toPeerId, type: signal.type, payload: signal.payload });
      }),
      sync: vi.fn(async (_s: string, _r: string, peerId: string, after: number): Promise<VoiceRoster> => roster(peerId, after)),
    };
    return client satisfies VoiceSignaling;
  }
}
