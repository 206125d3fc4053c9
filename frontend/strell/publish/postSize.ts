// What a post counts against the public allowance, and the quote as it travels in a post.
import type { StrellAttachment, StrellQuote } from '../posts.ts';

const encoder = new TextEncoder();

export function utf8_length(text: string): number {
  return encoder.encode(text).length;
}

type QuotedAttachment = StrellAttachment & { loadState?: unknown; objectUrl?: unknown; url?: unknown };

export interface QuotablePost {
  attachments: readonly QuotedAttachment[];
  author: string;
  body: string;
  createdAt: number;
  id: string;
  nodeId: string;
  space: StrellQuote['space'];
}

/** The quoted post without the page's own members; a quote carries no quote of its own. */
export function reduced_quote(post: QuotablePost): StrellQuote {
  return {
    attachments: post.attachments.map(({ loadState: _s, objectUrl: _o, url: _u, ...rest }) => ({ ...rest })),
    author: post.author,
    body: post.body,
    createdAt: post.createdAt,
    id: post.id,
    nodeId: post.nodeId,
    space: post.space,
  };
}

export function post_size(text: string, files: readonly { size: number }[], quote?: StrellQuote | null): number {
  let size = utf8_length(text.trim());
  if (quote) size += utf8_length(JSON.stringify(quote));
  for (const file of files) size += file.size;
  return Math.max(1, size);
}
