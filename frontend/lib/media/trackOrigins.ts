// The audio node a page-made track carries. A consumer in the node's own audio context can
// take the node's output directly: a track read back into a context through a stream source
// is carried between contexts by the engine, which in some web views costs a tenth of a second.
const origins = new WeakMap<MediaStreamTrack, AudioNode>();

export function note_track_origin(track: MediaStreamTrack, node: AudioNode): void {
  origins.set(track, node);
}

/** The node whose output `track` carries, while that node's context still runs. */
export function track_origin(track: MediaStreamTrack): AudioNode | null {
  const node = origins.get(track);
  if (!node || node.context.state === 'closed') return null;
  return node;
}
