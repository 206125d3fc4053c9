import { readJson, removeKey, writeJson } from '../lib/localStore.ts';
import { failureMessage } from '../lib/failureText.ts';
import type { LogEntry } from './types.ts';

export const LOG_KEY_PREFIX = 'quorlen.tamsel.errors.v1.';
export const LOG_LENGTH = 20;
export const MESSAGE_LIMIT = 2000;
export const OPERATION_LIMIT = 120;

/** Cuts to a number of characters (code points), never inside a surrogate pair. */
export function cutText(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length <= limit ? text : chars.slice(0, limit).join('');
}

/** The sentence of a failure: the desktop rejects with a text, the browser with an error. */
export function logMessage(failure: unknown, fallback: string): string {
  const message = failureMessage(failure);
  return message === null ? fallback : cutText(message.trim(), MESSAGE_LIMIT);
}

export function logKey(owner: string): string {
  return LOG_KEY_PREFIX + owner;
}

/** Reads a stored log; anything broken or foreign reads as empty or is filtered out. */
export function loadLog(storage: Storage | undefined, owner: string): LogEntry[] {
  const value = readJson(storage, logKey(owner));
  if (!Array.isArray(value)) return [];
  const entries: LogEntry[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const { at, message, operation } = item as Record<string, unknown>;
    if (typeof at !== 'number' || !Number.isFinite(at)) continue;
    if (typeof message !== 'string' || typeof operation !== 'string') continue;
    entries.push({
      at,
      message: cutText(message.trim(), MESSAGE_LIMIT),
      operation: cutText(operation.trim(), OPERATION_LIMIT),
    });
    if (entries.length === LOG_LENGTH) break;
  }
  return entries;
}

/** Writes the log; the empty log removes the key. A refusing storage loses only the copy. */
export function storeLog(storage: Storage | undefined, owner: string, entries: LogEntry[]): void {
  if (entries.length === 0) removeKey(storage, logKey(owner));
  else writeJson(storage, logKey(owner), entries);
}

export function prependEntry(entries: LogEntry[], entry: LogEntry): LogEntry[] {
  return [entry, ...entries].slice(0, LOG_LENGTH);
}

/** The text "Copy log" puts on the clipboard. */
export function logText(entries: LogEntry[]): string {
  return entries.map((e) => `[${new Date(e.at).toISOString()}] ${e.operation}: ${e.message}`).join('\n');
}
