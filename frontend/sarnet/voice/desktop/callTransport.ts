// The road between the page's peer connections and the shell that runs them: commands out,
// events back, and a loopback socket per track for the raw media.
import { isDesktopShell, shellBridge, type ShellBridge } from '../../../lib/transport/shell.ts';

/** The part of a WebSocket the media bridge uses, so tests can stand in for it. */
export interface MediaSocket {
  binaryType: BinaryType;
  readonly bufferedAmount: number;
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: ArrayBuffer | ArrayBufferView<ArrayBuffer>): void;
  close(): void;
}

export interface CallTransport {
  /** Resolves with the command's JSON answer; rejects with the shell's sentence. */
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Answers the unsubscribe. */
  listen(topic: string, handler: (event: unknown) => void): () => void;
  openSocket(address: string): MediaSocket;
}

export const RTC_TOPIC = 'voice_rtc';

/** The shell's own transport, or null outside the desktop or in a shell without events. */
export function shellCallTransport(): CallTransport | null {
  if (!isDesktopShell()) return null;
  let bridge: ShellBridge;
  try {
    bridge = shellBridge();
  } catch {
    return null;
  }
  const listen = bridge.listen;
  if (typeof listen !== 'function') return null;
  return {
    invoke: (name, args) => bridge.invoke(name, args),
    listen: (topic, handler) => listen.call(bridge, topic, handler),
    openSocket: (address) => new WebSocket(address),
  };
}
