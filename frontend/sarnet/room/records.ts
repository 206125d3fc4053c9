// The room protocol's records as the clients read and send them.

/** A chat message as the node stores it. */
export interface RoomMessage {
  id: string;
  /** The author's user name. */
  author: string;
  body: string;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
}

/** One page of a room's messages, newest first; `nextCursor` null on the oldest page. */
export interface MessagePage {
  messages: RoomMessage[];
  nextCursor: string | null;
}

export interface RosterEntry {
  peerId: string;
  username: string;
}

export type SignalType = 'ice' | 'offer' | 'answer';

/** A signal as sent; the key order is the one the node is sent. */
export interface VoiceSignal {
  payload: string;
  peerId: string;
  toPeerId: string;
  type: SignalType;
}

/** A signal as the node hands it to its addressee. */
export interface ReceivedSignal {
  fromPeerId: string;
  type: string;
  payload: string;
}

/** The reply of a join and of a sync. */
export interface VoiceRoster {
  /** Position in the room's signal stream; the next sync asks for what came after it. */
  cursor: number;
  participants: RosterEntry[];
  signals: ReceivedSignal[];
}

export interface IceConfig {
  /** Unix seconds. */
  expiresAt: number;
  iceServers: RTCIceServer[];
}
