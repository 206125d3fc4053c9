// Service replies read field by field: what does not have the expected shape is dropped.
import { asRecord } from '../lib/looseRecord.ts';
import { isStatus } from './status.ts';
import type { ConversationSummary, Delivery, Evicted, PeltaUser, StorageFigures, UserRef } from './types.ts';


function userRef(value: unknown): UserRef | null {
  const r = asRecord(value);
  return r && typeof r.id === 'string' && typeof r.username === 'string' ? { id: r.id, username: r.username } : null;
}

export function readUser(value: unknown): PeltaUser | null {
  const r = asRecord(value);
  const ref = userRef(r);
  return ref ? { ...ref, online: r!.online === true } : null;
}

export function readDelivery(value: unknown): Delivery | null {
  const r = asRecord(value);
  if (!r) return null;
  const sender = userRef(r.sender);
  const recipient = userRef(r.recipient);
  const { id, nodeId, storage, createdAt, status } = r;
  if (typeof id !== 'string' || typeof nodeId !== 'string' || (storage !== 'private' && storage !== 'public')) return null;
  if (!sender || !recipient || typeof createdAt !== 'number' || !Number.isFinite(createdAt) || !isStatus(status)) return null;
  return { id, nodeId, storage, sender, recipient, createdAt, status };
}

export function readDeliveries(value: unknown): Delivery[] {
  return Array.isArray(value) ? value.map(readDelivery).filter((d): d is Delivery => d !== null) : [];
}

export function readConversation(value: unknown): ConversationSummary | null {
  const r = asRecord(value);
  const user = r ? readUser(r.user) : null;
  if (!r || !user) return null;
  const last = asRecord(r.lastMessage);
  const lastMessage =
    last && typeof last.id === 'string' && typeof last.preview === 'string' && typeof last.sentAt === 'number'
      ? { id: last.id, mine: last.mine === true, preview: last.preview, sentAt: last.sentAt }
      : null;
  return { user, lastMessage };
}

export function readConversations(value: unknown): ConversationSummary[] {
  return Array.isArray(value) ? value.map(readConversation).filter((c): c is ConversationSummary => c !== null) : [];
}

export function readStorage(value: unknown): StorageFigures | null {
  const r = asRecord(value);
  if (!r || typeof r.selectedNodeId !== 'string' || typeof r.stackLimitBytes !== 'number' || typeof r.stackUsedBytes !== 'number') return null;
  return { selectedNodeId: r.selectedNodeId, stackLimitBytes: r.stackLimitBytes, stackUsedBytes: r.stackUsedBytes };
}

export function readEvicted(value: unknown): Evicted[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v) => {
    const r = asRecord(v);
    return r && typeof r.id === 'string' && typeof r.nodeId === 'string' && (r.storage === 'private' || r.storage === 'public')
      ? [{ id: r.id, nodeId: r.nodeId, storage: r.storage }]
      : [];
  });
}

export function readDeletions(value: unknown): { messageId: string; senderId: string }[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v) => {
    const r = asRecord(v);
    return r && typeof r.messageId === 'string' && typeof r.senderId === 'string' ? [{ messageId: r.messageId, senderId: r.senderId }] : [];
  });
}

export function readConversationDeletions(value: unknown): { peerId: string; peerUsername: string }[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v) => {
    const r = asRecord(v);
    return r && typeof r.peerId === 'string' && typeof r.peerUsername === 'string' ? [{ peerId: r.peerId, peerUsername: r.peerUsername }] : [];
  });
}
