// The messages the service pushes over the live socket. Each is checked field by field;
// anything of another shape is ignored.
import { asRecord } from '../lib/looseRecord.ts';
import type { MessageStatus } from './types.ts';

export type LiveFrame =
  | { type: 'inbox'; messageId: string }
  | { type: 'presence'; userId: string; online: boolean }
  | { type: 'session-revoked' }
  | { type: 'deletions'; deletions: { messageId: string; senderId: string }[] }
  | { type: 'conversation-deletions'; deletions: { peerId: string; peerUsername: string }[] }
  | { type: 'receipts'; messageIds: string[]; status: Extract<MessageStatus, 'delivered' | 'read'> };


function listOf<T>(value: unknown, item: (v: Record<string, unknown>) => T | null): T[] | null {
  if (!Array.isArray(value)) return null;
  const out: T[] = [];
  for (const v of value) {
    const r = asRecord(v);
    const parsed = r ? item(r) : null;
    if (parsed === null) return null;
    out.push(parsed);
  }
  return out;
}

export function parseLiveFrame(data: unknown): LiveFrame | null {
  if (typeof data !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  const frame = asRecord(value);
  if (!frame) return null;
  switch (frame.type) {
    case 'inbox':
      return typeof frame.messageId === 'string' ? { type: 'inbox', messageId: frame.messageId } : null;
    case 'presence':
      return typeof frame.userId === 'string' && typeof frame.online === 'boolean'
        ? { type: 'presence', userId: frame.userId, online: frame.online }
        : null;
    case 'session-revoked':
      return { type: 'session-revoked' };
    case 'deletions': {
      const deletions = listOf(frame.deletions, (d) =>
        typeof d.messageId === 'string' && typeof d.senderId === 'string' ? { messageId: d.messageId, senderId: d.senderId } : null,
      );
      return deletions ? { type: 'deletions', deletions } : null;
    }
    case 'conversation-deletions': {
      const deletions = listOf(frame.deletions, (d) =>
        typeof d.peerId === 'string' && typeof d.peerUsername === 'string' ? { peerId: d.peerId, peerUsername: d.peerUsername } : null,
      );
      return deletions ? { type: 'conversation-deletions', deletions } : null;
    }
    case 'receipts': {
      const ids = frame.messageIds;
      if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) return null;
      if (frame.status !== 'delivered' && frame.status !== 'read') return null;
      return { type: 'receipts', messageIds: ids as string[], status: frame.status };
    }
    default:
      return null;
  }
}
