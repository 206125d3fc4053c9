import { shellBridge, type MediaAddressRequest } from './shell.ts';

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** The answer is wanted as bytes (a Uint8Array) when the command gives bytes. */
  answer?: 'bytes';
}

/**
 * Sends one command over the shell's channel. Resolves with the command's JSON answer and
 * rejects with its error sentence as a plain string, exactly as the shell delivers it.
 */
export function invoke_command<T = unknown>(
  name: string,
  args: Record<string, unknown> | Uint8Array = {},
  options: InvokeOptions = {},
): Promise<T> {
  return shellBridge().invoke(name, args, options) as Promise<T>;
}

export function assetUrl(path: string, protocol = 'asset'): string {
  return shellBridge().convertFileSrc(path, protocol);
}

/**
 * Where the desktop's player reads a media file on disk: a loopback http address of the
 * shell's, since WebKitGTK's player takes no custom scheme. Rejects with the shell's sentence.
 */
export async function mediaAddress(request: MediaAddressRequest): Promise<string> {
  const answer = await shellBridge().mediaAddress(request);
  if (typeof answer !== 'string' || !answer.startsWith('http://127.0.0.1:')) throw 'The media address is invalid.';
  return answer;
}
