// The shell's answers and events are outside input: each is read field by field, and one that
// does not have the agreed shape is refused whole rather than half-applied.
import { asRecord, type LooseRecord } from '../../../lib/looseRecord.ts';

export type DescriptionType = 'offer' | 'answer' | 'rollback';

export interface Description {
  type: DescriptionType;
  sdp: string;
}

export interface Candidate {
  candidate: string;
  sdpMid: string | null;
  sdpMLineIndex: number | null;
}

export type RtcEvent =
  | { connection: string; type: 'icecandidate'; candidate: Candidate | null }
  | { connection: string; type: 'negotiationneeded' }
  | { connection: string; type: 'signalingstatechange'; signalingState: RTCSignalingState }
  | { connection: string; type: 'connectionstatechange'; connectionState: RTCPeerConnectionState }
  | { connection: string; type: 'track'; track: { id: string; kind: 'audio' | 'video' }; streams: string[]; media: string }
  | { connection: string; type: 'removetrack'; track: { id: string } };

export const INVALID_ANSWER = 'The desktop call layer gave an answer of an unknown shape.';

const SIGNALING_STATES: ReadonlySet<string> = new Set<RTCSignalingState>([
  'stable',
  'have-local-offer',
  'have-remote-offer',
  'have-local-pranswer',
  'have-remote-pranswer',
  'closed',
]);
const CONNECTION_STATES: ReadonlySet<string> = new Set<RTCPeerConnectionState>([
  'new',
  'connecting',
  'connected',
  'disconnected',
  'failed',
  'closed',
]);
const DESCRIPTION_TYPES: ReadonlySet<string> = new Set<DescriptionType>(['offer', 'answer', 'rollback']);

// Identifiers are the shell's own short tokens; a long one is not from it.
const MAX_ID = 256;
// A candidate line is short; an SDP of a few media sections is a few kilobytes.
const MAX_CANDIDATE = 2_048;
const MAX_SDP = 256 * 1024;
const MAX_STREAMS = 16;
/** Only the shell's loopback sockets: a page must never be pointed at another host. */
const MEDIA_ADDRESS = /^ws:\/\/127\.0\.0\.1:([0-9]{1,5})\/[A-Za-z0-9_-]{16,128}$/;

function id(value: unknown): string | null {
  return typeof value === 'string' && value !== '' && value.length <= MAX_ID ? value : null;
}

/** A loopback media address of the shell's, or null. */
export function read_media_address(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const match = MEDIA_ADDRESS.exec(value);
  if (!match) return null;
  const port = Number(match[1]);
  return port >= 1 && port <= 65_535 ? value : null;
}

export function read_description(value: unknown): Description | null {
  const record = asRecord(value);
  if (!record) return null;
  const { type, sdp } = record;
  if (typeof type !== 'string' || !DESCRIPTION_TYPES.has(type)) return null;
  if (typeof sdp !== 'string' || sdp.length > MAX_SDP) return null;
  if (type !== 'rollback' && sdp === '') return null;
  return { type: type as DescriptionType, sdp };
}

export function read_candidate(value: unknown): Candidate | null {
  const record = asRecord(value);
  if (!record) return null;
  const { candidate, sdpMid, sdpMLineIndex } = record;
  if (typeof candidate !== 'string' || candidate.length > MAX_CANDIDATE) return null;
  if (candidate !== '' && !candidate.startsWith('candidate:')) return null;
  const mid = sdpMid === undefined || sdpMid === null ? null : typeof sdpMid === 'string' && sdpMid.length <= MAX_ID ? sdpMid : undefined;
  const index =
    sdpMLineIndex === undefined || sdpMLineIndex === null
      ? null
      : Number.isInteger(sdpMLineIndex) && (sdpMLineIndex as number) >= 0 && (sdpMLineIndex as number) < 1024
        ? (sdpMLineIndex as number)
        : undefined;
  if (mid === undefined || index === undefined || (mid === null && index === null)) return null;
  return { candidate, sdpMid: mid, sdpMLineIndex: index };
}

function read_track(record: LooseRecord, connection: string): RtcEvent | null {
  const track = asRecord(record.track);
  const trackId = id(track?.id);
  const kind = track?.kind;
  const media = read_media_address(record.media);
  if (!trackId || (kind !== 'audio' && kind !== 'video') || !media) return null;
  if (!Array.isArray(record.streams) || record.streams.length > MAX_STREAMS) return null;
  const streams = (record.streams as unknown[]).map(id);
  if (streams.some((s) => s === null)) return null;
  return { connection, type: 'track', track: { id: trackId, kind }, streams: streams as string[], media };
}

/** One event of the shell's, or null when it is not one of the agreed kinds and shapes. */
export function read_rtc_event(value: unknown): RtcEvent | null {
  const record = asRecord(value);
  const connection = id(record?.connection);
  if (!record || !connection) return null;
  switch (record.type) {
    case 'icecandidate': {
      if (record.candidate === null) return { connection, type: 'icecandidate', candidate: null };
      const candidate = read_candidate(record.candidate);
      return candidate ? { connection, type: 'icecandidate', candidate } : null;
    }
    case 'negotiationneeded':
      return { connection, type: 'negotiationneeded' };
    case 'signalingstatechange': {
      const state = record.signalingState;
      return typeof state === 'string' && SIGNALING_STATES.has(state)
        ? { connection, type: 'signalingstatechange', signalingState: state as RTCSignalingState }
        : null;
    }
    case 'connectionstatechange': {
      const state = record.connectionState;
      return typeof state === 'string' && CONNECTION_STATES.has(state)
        ? { connection, type: 'connectionstatechange', connectionState: state as RTCPeerConnectionState }
        : null;
    }
    case 'track':
      return read_track(record, connection);
    case 'removetrack': {
      const trackId = id(asRecord(record.track)?.id);
      return trackId ? { connection, type: 'removetrack', track: { id: trackId } } : null;
    }
    default:
      return null;
  }
}

/** `voice_rtc_open`'s answer: the connection's id. */
export function read_opened(value: unknown): string | null {
  return id(asRecord(value)?.connection);
}

/** `voice_rtc_add_track`'s answer: the sender's id and the socket its media goes to. */
export function read_added_track(value: unknown): { sender: string; media: string } | null {
  const record = asRecord(value);
  const sender = id(record?.sender);
  const media = read_media_address(record?.media);
  return sender && media ? { sender, media } : null;
}
