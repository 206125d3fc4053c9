import { shellBridge } from './shell.ts';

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
