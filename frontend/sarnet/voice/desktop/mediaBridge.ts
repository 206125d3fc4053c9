// What a shell-run connection needs of the page's media: a local track written to its sender's
// socket, a remote track read from its socket into a track the page plays and analyses, and
// a stream to group remote tracks in.

/** What the session asks of a sender's encoding that the page may have to keep itself. */
export interface SentEncoding {
  maxBitrate?: number;
  maxFramerate?: number;
}

/** Writes a local track's media to a sender's socket; `use(null)` sends nothing. */
export interface TrackOutlet {
  use(track: MediaStreamTrack | null): void;
  /** The sender's first encoding, for an outlet that encodes in the page. */
  configure?(encoding: SentEncoding): void;
  close(): void;
}

/** A remote track made from a socket's media; `close` ends the track. */
export interface TrackInlet {
  readonly track: MediaStreamTrack;
  close(): void;
}

export interface MediaBridge {
  send(kind: 'audio' | 'video', address: string, track: MediaStreamTrack | null): TrackOutlet;
  receive(kind: 'audio' | 'video', address: string): TrackInlet;
  /** A new empty stream, for the remote tracks that share a stream id. */
  stream(): MediaStream;
}
