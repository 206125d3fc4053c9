// The open conversation's message list and the conversation list as values: how arrivals,
// replacements and receipts change them. Each function returns the list unchanged (the same
// array) when nothing in it changes, so callers publish only real changes.
import { VIEW_LIMIT } from './limits.ts';
import { messagePreview } from './preview.ts';
import { mergeStatus, statusRank } from './status.ts';
import { isComplete, type ConversationSummary, type MessageStatus, type PeltaMessage, type PeltaUser } from './types.ts';

/** A delivery made ready for this device: stored here, or waiting for its payload. */
export interface PreparedDelivery {
  message: PeltaMessage;
  pending: PeltaMessage | null;
  verified: boolean;
  replacesPayload: boolean;
}

export function byTime(a: PeltaMessage, b: PeltaMessage): number {
  return a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The message a view keeps when one of the same id arrives. */
export function mergeMessage(old: PeltaMessage, next: PeltaMessage, replacesPayload: boolean): PeltaMessage {
  const status = mergeStatus(old.status, next.status);
  if (isComplete(next) && !isComplete(old)) return { ...next, status };
  if (replacesPayload) {
    if (isComplete(old) && !isComplete(next)) return { ...old, status };
    return { ...next, status };
  }
  return { ...old, status };
}

export function sortConversations(list: ConversationSummary[]): ConversationSummary[] {
  return [...list].sort((a, b) => (b.lastMessage?.sentAt ?? 0) - (a.lastMessage?.sentAt ?? 0));
}

/** Arrivals for the open conversation put in by the merge rule, newest 120 kept. */
export function mergeArrivals(
  messages: PeltaMessage[],
  openId: string,
  results: readonly PreparedDelivery[],
  deleted: ReadonlySet<string>,
): PeltaMessage[] {
  const byId = new Map(messages.map((m) => [m.id, m]));
  let changed = false;
  for (const r of results) {
    if (r.message.conversationId !== openId || deleted.has(r.message.id)) continue;
    const old = byId.get(r.message.id);
    byId.set(r.message.id, old ? mergeMessage(old, r.message, r.replacesPayload) : r.message);
    changed = true;
  }
  return changed ? [...byId.values()].sort(byTime).slice(-VIEW_LIMIT) : messages;
}

/** The message in place of the one of the same id (or added), newest 120 kept. */
export function replaceMessage(messages: readonly PeltaMessage[], message: PeltaMessage): PeltaMessage[] {
  const others = messages.filter((m) => m.id !== message.id);
  return [...others, message].sort(byTime).slice(-VIEW_LIMIT);
}

/** Statuses raised to `status` for the named messages; a status never goes back. */
export function raiseStatus(messages: PeltaMessage[], ids: ReadonlySet<string>, status: MessageStatus): PeltaMessage[] {
  if (!messages.some((m) => ids.has(m.id) && statusRank(status) > statusRank(m.status))) return messages;
  return messages.map((m) => (ids.has(m.id) ? { ...m, status: mergeStatus(m.status, status) } : m));
}

/** The conversation list with `message` as the peer's last one, unless a later one is shown. */
export function withLastMessage(list: ConversationSummary[], peer: PeltaUser, message: PeltaMessage, mine: boolean): ConversationSummary[] {
  const existing = list.find((c) => c.user.id === peer.id);
  const last = { id: message.id, mine, preview: messagePreview(message.body, message.attachments), sentAt: message.createdAt };
  if (existing?.lastMessage && existing.lastMessage.id !== message.id && existing.lastMessage.sentAt > message.createdAt) return list;
  const rest = list.filter((c) => c.user.id !== peer.id);
  return sortConversations([...rest, { user: existing ? { ...existing.user, username: peer.username } : peer, lastMessage: last }]);
}
