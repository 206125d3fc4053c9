// The peer connections a desktop page gets where its web view has none of its own: run by
// the shell, with the page's media carried over the shell's loopback sockets.
import { AudioInlet, AudioOutlet } from './audioBridge.ts';
import { shellCallTransport, type CallTransport } from './callTransport.ts';
import type { MediaBridge } from './mediaBridge.ts';
import { shell_peer_connection_class } from './ShellPeerConnection.ts';
import { VideoInlet, VideoOutlet } from './videoBridge.ts';

type PeerConnectionClass = new (configuration: RTCConfiguration) => RTCPeerConnection;

export function page_media_bridge(transport: CallTransport): MediaBridge {
  return {
    send: (kind, address, track) => {
      const socket = transport.openSocket(address);
      return kind === 'audio' ? new AudioOutlet(socket, track) : new VideoOutlet(socket, track);
    },
    receive: (kind, address) => {
      const socket = transport.openSocket(address);
      try {
        return kind === 'audio' ? new AudioInlet(socket) : new VideoInlet(socket);
      } catch (failure) {
        socket.close();
        throw failure;
      }
    },
    stream: () => new MediaStream(),
  };
}

let bound: PeerConnectionClass | null = null;

/** The shell's peer connections, or undefined outside a desktop shell that runs them. */
export function desktop_peer_connection(): PeerConnectionClass | undefined {
  if (bound) return bound;
  const transport = shellCallTransport();
  if (!transport || typeof MediaStream === 'undefined' || typeof AudioContext === 'undefined') return undefined;
  bound = shell_peer_connection_class({ transport, media: page_media_bridge(transport) });
  return bound;
}
