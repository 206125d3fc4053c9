// The mirror of a conversation's attachments as plain files in the local chat folder.
// Only the desktop client has a folder; in the browser the archive stands aside.
import { encodeBase64Url } from '../auth/passwordProof.ts';
import { writeInChunks } from '../lib/media/chunkedWrite.ts';
import { invoke_command, type InvokeOptions } from '../lib/transport/desktop.ts';
import type { ChatAttachment, UserRef } from './types.ts';

export const CHUNK_BYTES = 4_194_304;
export const BROWSER_ARCHIVE_TEXT = 'Local chat folders are available in the desktop app.';

export interface ChatFileArchive {
  readonly available: boolean;
  sync(owner: string, peer: UserRef, attachments: readonly ChatAttachment[]): Promise<void>;
  open(owner: string, peer: UserRef, attachments: readonly ChatAttachment[]): Promise<void>;
}

export interface ArchiveEntry {
  dateLabel: string;
  key: string;
  name: string;
  ready: boolean;
  size: number;
}

interface ChatFileStatus {
  fileName: string;
  key: string;
  needsWrite: boolean;
}

/** File-name-safe creation time: 2024-05-01T10:20:30.400Z → 2024-05-01_10-20-30-400Z. */
export function dateLabel(createdAt: number): string {
  return new Date(createdAt).toISOString().replace(/[.:]/g, '-').replace('T', '_');
}

export function archiveEntry(attachment: ChatAttachment): ArchiveEntry {
  return {
    dateLabel: dateLabel(attachment.createdAt),
    key: `${attachment.messageId}:${attachment.id}`,
    name: attachment.name,
    ready: attachment.blob.size === attachment.size,
    size: attachment.size,
  };
}

export function headerText(text: string): string {
  return encodeBase64Url(new TextEncoder().encode(text));
}

type Invoke = (name: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions) => Promise<unknown>;

export class BrowserChatArchive implements ChatFileArchive {
  readonly available = false;
  async sync(): Promise<void> {}
  async open(): Promise<void> {
    throw new Error(BROWSER_ARCHIVE_TEXT);
  }
}

export class DesktopChatArchive implements ChatFileArchive {
  readonly available = true;
  readonly #invoke: Invoke;
  /** The last queued run per owner and conversation; later runs wait for it. */
  readonly #tails = new Map<string, Promise<void>>();

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  sync(owner: string, peer: UserRef, attachments: readonly ChatAttachment[]): Promise<void> {
    const key = `${owner}:${peer.id}`;
    const previous = this.#tails.get(key) ?? Promise.resolve();
    const run = previous.catch(() => {}).then(() => this.#sync(owner, peer, attachments));
    const tail = run.catch(() => {});
    this.#tails.set(key, tail);
    void tail.then(() => {
      if (this.#tails.get(key) === tail) this.#tails.delete(key);
    });
    return run;
  }

  async open(owner: string, peer: UserRef, attachments: readonly ChatAttachment[]): Promise<void> {
    await this.sync(owner, peer, attachments).catch(() => {});
    await this.#invoke('pelta_open_chat_files', { conversationId: peer.id, ownerId: owner, peerUsername: peer.username });
  }

  async #sync(owner: string, peer: UserRef, attachments: readonly ChatAttachment[]): Promise<void> {
    const entries = attachments.map(archiveEntry);
    const statuses = (await this.#invoke('pelta_prepare_chat_files', {
      conversationId: peer.id,
      entries,
      ownerId: owner,
      peerUsername: peer.username,
    })) as ChatFileStatus[];
    const byKey = new Map(attachments.map((a, i) => [entries[i]!.key, { attachment: a, entry: entries[i]! }]));
    for (const status of statuses) {
      const found = byKey.get(status.key);
      if (!status.needsWrite || !found || !found.entry.ready) continue;
      await this.#write(owner, peer, status.fileName, found.attachment.blob);
    }
  }

  async #write(owner: string, peer: UserRef, fileName: string, blob: Blob): Promise<void> {
    const fixed = {
      'x-quorlen-conversation-id': headerText(peer.id),
      'x-quorlen-file-name': headerText(fileName),
      'x-quorlen-owner-id': headerText(owner),
      'x-quorlen-peer-username': headerText(peer.username),
      'x-quorlen-total': String(blob.size),
    };
    await writeInChunks({
      size: blob.size,
      chunkBytes: CHUNK_BYTES,
      read: async (offset, end) => new Uint8Array(await blob.slice(offset, end).arrayBuffer()),
      send: (chunk, offset) => this.#invoke('pelta_write_chat_file_chunk', chunk, { headers: { ...fixed, 'x-quorlen-offset': String(offset) } }),
    });
  }
}

export function createChatArchive(desktop: boolean, invoke?: Invoke): ChatFileArchive {
  return desktop ? new DesktopChatArchive(invoke) : new BrowserChatArchive();
}
