// The records that messaging passes between the service, the storage nodes, the local
// store and the views.

export type MessageStatus = 'failed' | 'sending' | 'queued' | 'delivered' | 'read';
export type Space = 'private' | 'public';

export interface PeltaUser {
  id: string;
  username: string;
  online: boolean;
}

export interface Attachment {
  id: string;
  name: string;
  mimeType: string;
  size: number;
  /** The contents; an empty blob of the right type until they are downloaded. */
  blob: Blob;
}

export interface PeltaMessage {
  id: string;
  conversationId: string;
  senderId: string;
  recipientId: string;
  createdAt: number;
  body: string;
  attachments: Attachment[];
  status: MessageStatus;
}

export interface UserRef {
  id: string;
  username: string;
}

/** A message waiting at the service, from the inbox or the history. */
export interface Delivery {
  id: string;
  nodeId: string;
  storage: Space;
  sender: UserRef;
  recipient: UserRef;
  createdAt: number;
  status: MessageStatus;
}

export interface Evicted {
  id: string;
  nodeId: string;
  storage: Space;
}

export interface StorageFigures {
  selectedNodeId: string;
  stackLimitBytes: number;
  stackUsedBytes: number;
}

export interface LastMessage {
  id: string;
  mine: boolean;
  preview: string;
  sentAt: number;
}

export interface ConversationSummary {
  user: PeltaUser;
  lastMessage: LastMessage | null;
}

/** A file picked for sending. */
export interface OutgoingFile {
  blob: Blob;
  mimeType: string;
  name: string;
  size: number;
}

export interface ChatAttachment extends Attachment {
  createdAt: number;
  messageId: string;
}

/** A message is complete when every attachment holds exactly its declared bytes. */
export function isComplete(message: Pick<PeltaMessage, 'attachments'>): boolean {
  return message.attachments.every((a) => a.blob.size === a.size);
}
