// One object URL per attachment for the whole page, replaced when the attachment changes.
import type { Attachment } from './types.ts';

export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}

export const pageObjectUrls: ObjectUrls = {
  create: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url),
};

function signature(a: Attachment): string {
  return `${a.id}:${a.size}:${a.mimeType}:${a.name}`;
}

export class AttachmentUrlCache {
  readonly #urls: ObjectUrls;
  readonly #entries = new Map<string, { url: string; signature: string }>();

  constructor(urls: ObjectUrls = pageObjectUrls) {
    this.#urls = urls;
  }

  url(attachment: Attachment): string {
    const sig = signature(attachment);
    const entry = this.#entries.get(attachment.id);
    if (entry && entry.signature === sig) return entry.url;
    const url = this.#urls.create(attachment.blob);
    this.#entries.set(attachment.id, { url, signature: sig });
    if (entry) this.#urls.revoke(entry.url);
    return url;
  }

  release(attachments: readonly Pick<Attachment, 'id'>[]): void {
    for (const a of attachments) {
      const entry = this.#entries.get(a.id);
      if (!entry) continue;
      this.#urls.revoke(entry.url);
      this.#entries.delete(a.id);
    }
  }

  clear(): void {
    for (const entry of this.#entries.values()) this.#urls.revoke(entry.url);
    this.#entries.clear();
  }
}
