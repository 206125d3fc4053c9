// A room's call signalling on its node: join, leave, peek, signals and sync, and the ICE
// servers the service hands out for peer connections.
import type { IceConfig, RosterEntry, VoiceRoster, VoiceSignal } from './records.ts';
import { room_path, type RoomNodeTransport } from './RoomNodeTransport.ts';

export const VOICE_REQUEST_TIMEOUT_MS = 8_000;
/** A config is fetched anew once it has twelve hours or less left. */
export const ICE_REUSE_MARGIN_S = 43_200;

const JSON_HEADERS = { 'content-type': 'application/json' };

function ice_config(reply: Record<string, unknown>): IceConfig {
  const expiresAt = typeof reply.expiresAt === 'number' ? reply.expiresAt : 0;
  const iceServers = Array.isArray(reply.iceServers) ? (reply.iceServers as RTCIceServer[]) : [];
  return { expiresAt, iceServers };
}

export class VoiceSignalClient {
  readonly transport: RoomNodeTransport;
  #ice: IceConfig | null = null;

  constructor(transport: RoomNodeTransport) {
    this.transport = transport;
  }

  #send<T>(spaceId: string, roomId: string, rest: string, init: { method: string; body?: unknown }): Promise<T> {
    const body = init.body === undefined ? undefined : JSON.stringify(init.body);
    return this.transport.request<T>(
      spaceId,
      roomId,
      room_path(spaceId, roomId) + rest,
      body === undefined ? { method: init.method } : { method: init.method, headers: JSON_HEADERS, body },
      VOICE_REQUEST_TIMEOUT_MS,
    );
  }

  /** Concurrent calls are not merged: each may fetch when the held config is too old. */
  async iceServers(): Promise<RTCIceServer[]> {
    const now = Math.floor(Date.now() / 1000);
    if (this.#ice && this.#ice.expiresAt - ICE_REUSE_MARGIN_S > now) return this.#ice.iceServers;
    const fresh = ice_config(await this.transport.voiceIce());
    this.#ice = fresh;
    return fresh.iceServers;
  }

  join(spaceId: string, roomId: string, peerId: string): Promise<VoiceRoster> {
    return this.#send(spaceId, roomId, '/voice/join', { method: 'POST', body: { peerId } });
  }

  async leave(spaceId: string, roomId: string, peerId: string): Promise<void> {
    const query = new URLSearchParams({ peerId });
    try {
      await this.#send(spaceId, roomId, `/voice/leave?${query.toString()}`, { method: 'DELETE' });
    } catch {
      // The node drops a peer that stops syncing; a lost leave costs nothing more.
    }
  }

  async peek(spaceId: string, roomId: string): Promise<RosterEntry[]> {
    const reply = await this.#send<{ participants?: RosterEntry[] }>(spaceId, roomId, '/voice/peek', { method: 'GET' });
    return Array.isArray(reply.participants) ? reply.participants : [];
  }

  async signal(spaceId: string, roomId: string, signal: VoiceSignal): Promise<void> {
    const { payload, peerId, toPeerId, type } = signal;
    await this.#send(spaceId, roomId, '/voice/signals', { method: 'POST', body: { payload, peerId, toPeerId, type } });
  }

  sync(spaceId: string, roomId: string, peerId: string, after: number): Promise<VoiceRoster> {
    const query = new URLSearchParams({ after: String(after), peerId });
    return this.#send(spaceId, roomId, `/voice/sync?${query.toString()}`, { method: 'GET' });
  }
}
