// Where a video attachment plays from. The browser plays its blob; the desktop plays a
// cache file through the shell's loopback media address, written once per attachment and size.
import { writeInChunks } from '../lib/media/chunkedWrite.ts';
import { invoke_command, mediaAddress, type InvokeOptions } from '../lib/transport/desktop.ts';
import { CHUNK_BYTES, headerText } from './chatArchive.ts';
import type { Attachment } from './types.ts';

export interface PlaybackSource {
  url: string;
  release(): void;
  /**
   * Another source of the same contents, for a player that could not play this one: the
   * blob the page holds behind a cache file that could not be read.
   */
  fallback?: () => Promise<PlaybackSource>;
}

export type PlaybackAttachment = Pick<Attachment, 'id' | 'name' | 'mimeType' | 'size' | 'blob'>;

export interface PlaybackSources {
  acquire(attachment: PlaybackAttachment): Promise<PlaybackSource>;
}

type Invoke = (name: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions) => Promise<unknown>;

export class BrowserPlaybackSources implements PlaybackSources {
  readonly #create: (blob: Blob) => string;
  readonly #revoke: (url: string) => void;

  constructor(create = (blob: Blob) => URL.createObjectURL(blob), revoke = (url: string) => URL.revokeObjectURL(url)) {
    this.#create = create;
    this.#revoke = revoke;
  }

  async acquire(attachment: PlaybackAttachment): Promise<PlaybackSource> {
    const typed = attachment.blob.type === attachment.mimeType ? attachment.blob : attachment.blob.slice(0, attachment.blob.size, attachment.mimeType);
    const url = this.#create(typed);
    let released = false;
    return {
      url,
      release: () => {
        if (released) return;
        released = true;
        this.#revoke(url);
      },
    };
  }
}

interface PlaybackFileStatus {
  fileName: string;
  needsWrite: boolean;
  path: string;
}

function isStatus(value: unknown): value is PlaybackFileStatus {
  const v = value as Partial<PlaybackFileStatus> | null;
  return typeof v === 'object' && v !== null && typeof v.fileName === 'string' && typeof v.needsWrite === 'boolean' && typeof v.path === 'string';
}

export class DesktopPlaybackSources implements PlaybackSources {
  readonly #invoke: Invoke;
  readonly #address: (path: string) => Promise<string>;
  readonly #running = new Map<string, Promise<string>>();
  readonly #blobs = new BrowserPlaybackSources();

  constructor(invoke: Invoke = invoke_command, address: (path: string) => Promise<string> = (path) => mediaAddress({ path })) {
    this.#invoke = invoke;
    this.#address = address;
  }

  acquire(attachment: PlaybackAttachment): Promise<PlaybackSource> {
    const key = `${attachment.id}\u0000${attachment.size}`;
    let running = this.#running.get(key);
    if (!running) {
      running = this.#prepare(attachment).finally(() => this.#running.delete(key));
      this.#running.set(key, running);
    }
    return running.then((url) => ({ url, release: () => {}, fallback: () => this.#blobs.acquire(attachment) }));
  }

  async #prepare(attachment: PlaybackAttachment): Promise<string> {
    const status = await this.#invoke('pelta_prepare_playback_file', {
      attachmentId: attachment.id,
      mimeType: attachment.mimeType,
      name: attachment.name,
      size: attachment.size,
    });
    if (!isStatus(status)) throw new Error('Video format is not supported');
    if (status.needsWrite && attachment.blob.size > 0) {
      const fixed = { 'x-quorlen-file-name': headerText(status.fileName), 'x-quorlen-total': String(attachment.blob.size) };
      const blob = attachment.blob;
      await writeInChunks({
        size: blob.size,
        chunkBytes: CHUNK_BYTES,
        read: async (offset, end) => new Uint8Array(await blob.slice(offset, end).arrayBuffer()),
        send: (chunk, offset) => this.#invoke('pelta_write_playback_file_chunk', chunk, { headers: { ...fixed, 'x-quorlen-offset': String(offset) } }),
      });
    }
    return `${await this.#address(status.path)}?v=${encodeURIComponent(attachment.id)}-${attachment.size}`;
  }
}

export function createPlaybackSources(desktop: boolean): PlaybackSources {
  return desktop ? new DesktopPlaybackSources() : new BrowserPlaybackSources();
}
