// A test-only page: the real room clients and voice session over the browser gateways,
// reachable from the browser flow through window.voiceTest. Built by its own Vite entry and
// never shipped. It keeps the peer connections it makes (for their statistics) and plays
// every remote stream in a muted audio element, as the call views do, so Chromium hands
// the remote audio to the speaking detector.
import { BrowserDovrinGateway } from '../../../frontend/dovrin/DovrinGateway.ts';
import { RoomMessageClient } from '../../../frontend/sarnet/room/RoomMessageClient.ts';
import { RoomNodeTransport } from '../../../frontend/sarnet/room/RoomNodeTransport.ts';
import { VoiceSignalClient } from '../../../frontend/sarnet/room/VoiceSignalClient.ts';
import { BrowserSarnetGateway } from '../../../frontend/sarnet/SarnetGateway.ts';
import { VoiceSession, pagePlatform, type VoiceState } from '../../../frontend/sarnet/voice/VoiceSession.ts';

const connections: RTCPeerConnection[] = [];
/** Each description and candidate the session gave a connection, with its origin line and outcome. */
const negotiation: string[] = [];
const origin = (sdp: string | undefined) => /^o=\S+ \S+ (\S+)/m.exec(sdp ?? '')?.[1] ?? '-';
class RecordedPeerConnection extends RTCPeerConnection {
  constructor(configuration: RTCConfiguration) {
    super(configuration);
    connections.push(this);
  }
  #note<T>(what: string, step: Promise<T>): Promise<T> {
    const at = connections.indexOf(this);
    return step.then(
      (value) => {
        negotiation.push(`${at} ${what} ok -> ${this.signalingState}`);
        return value;
      },
      (failure: unknown) => {
        negotiation.push(`${at} ${what} failed: ${String(failure)}`);
        throw failure;
      },
    );
  }
  override setLocalDescription(description?: RTCLocalSessionDescriptionInit): Promise<void> {
    return this.#note(`local ${description?.type ?? 'implicit'}`, super.setLocalDescription(description)).then(() => {
      negotiation.push(`${connections.indexOf(this)}   local now ${this.localDescription?.type} ${origin(this.localDescription?.sdp)}`);
    });
  }
  override setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    return this.#note(`remote ${description.type} ${origin(description.sdp)}`, super.setRemoteDescription(description));
  }
  override addIceCandidate(candidate?: RTCIceCandidateInit | null): Promise<void> {
    const line = candidate?.candidate ? `${candidate.sdpMid}/${candidate.sdpMLineIndex} ${/ufrag (\S+)/.exec(candidate.candidate)?.[1] ?? ''}` : 'end';
    return this.#note(`candidate ${line} (remote ${origin(this.remoteDescription?.sdp)})`, super.addIceCandidate(candidate ?? undefined));
  }
}

const transport = new RoomNodeTransport(new BrowserSarnetGateway(), new BrowserDovrinGateway());
const messages = new RoomMessageClient(transport);
const signaling = new VoiceSignalClient(transport);
const session = new VoiceSession(signaling, undefined, { ...pagePlatform, peerConnection: () => RecordedPeerConnection });
const states: VoiceState[] = [];
const audio = document.getElementById('audio')!;

session.subscribe((state) => {
  states.push(state);
  const wanted = new Set<MediaStream>();
  for (const p of state.participants) if (!p.local) for (const s of p.streams) if (s.getAudioTracks().length > 0) wanted.add(s);
  for (const element of [...audio.querySelectorAll('audio')]) {
    if (!wanted.has(element.srcObject as MediaStream)) element.remove();
    else wanted.delete(element.srcObject as MediaStream);
  }
  for (const stream of wanted) {
    const element = document.createElement('audio');
    element.muted = true;
    element.srcObject = stream;
    audio.append(element);
    element.play().catch(() => undefined);
  }
});

document.getElementById('share')!.addEventListener('click', () => void session.toggleScreen());

/** Bytes of one kind of media received, summed over every connection. */
async function inboundBytes(kind: 'audio' | 'video'): Promise<number> {
  let total = 0;
  for (const pc of connections) {
    if (pc.connectionState === 'closed') continue;
    const stats = await pc.getStats();
    stats.forEach((report: { type: string; kind?: string; bytesReceived?: number }) => {
      if (report.type === 'inbound-rtp' && report.kind === kind) total += report.bytesReceived ?? 0;
    });
  }
  return total;
}
const inboundAudioBytes = () => inboundBytes('audio');
const inboundVideoBytes = () => inboundBytes('video');

/** The parameters of every sender that carries a screen track. */
function screenSenderParameters(): RTCRtpSendParameters[] {
  return connections
    .filter((pc) => pc.connectionState !== 'closed')
    .flatMap((pc) => pc.getSenders())
    .filter((s) => s.track?.kind === 'video' && s.track.getSettings().displaySurface !== undefined)
    .map((s) => s.getParameters());
}

const test = { messages, signaling, session, states, connections, negotiation, inboundAudioBytes, inboundVideoBytes, screenSenderParameters };

declare global {
  interface Window {
    voiceTest: typeof test;
  }
}

window.voiceTest = test;
document.getElementById('ready')?.setAttribute('data-ready', 'true');
