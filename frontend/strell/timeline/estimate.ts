// Height estimates of posts the list has not measured yet. They decide the scroll height
// before the cards render, so they follow the cards' layout closely.
import { AUDIO_BOX_HEIGHT, visual_box } from '../media/mediaBox.ts';
import type { StrellAttachment, StrellQuote } from '../posts.ts';

export const POST_CHARS_PER_LINE = 58;
export const QUOTE_CHARS_PER_LINE = 70;
export const COLLAPSE_LINES = 10;
export const UNKNOWN_HEIGHT = 220;

/** Estimated lines: each line break starts a line, a long line wraps every `perLine` code points. */
export function line_count(text: string, perLine = POST_CHARS_PER_LINE): number {
  if (text === '') return 0;
  let lines = 0;
  for (const line of text.split(/\r\n|\r|\n/)) {
    const chars = [...line].length;
    lines += Math.max(1, Math.ceil(chars / perLine));
  }
  return lines;
}

export function is_collapsed(body: string): boolean {
  return line_count(body) > COLLAPSE_LINES;
}

export type Dimensions = { width: number; height: number } | null;
export type RememberedDimensions = (attachment: StrellAttachment) => Dimensions;

/** The tallest box of a list of media at the given widest box. */
export function media_height(attachments: readonly StrellAttachment[], maxWidth: number, remembered: RememberedDimensions = () => null): number {
  let tallest = 0;
  for (const attachment of attachments) {
    if (attachment.kind === 'audio') {
      tallest = Math.max(tallest, AUDIO_BOX_HEIGHT);
      continue;
    }
    const own = attachment.width && attachment.height ? { width: attachment.width, height: attachment.height } : remembered(attachment);
    tallest = Math.max(tallest, visual_box(own?.width, own?.height, maxWidth).height);
  }
  return tallest;
}

export function quote_height(quote: StrellQuote, remembered: RememberedDimensions = () => null): number {
  let height = 76;
  const hasMedia = quote.attachments.length > 0;
  if (quote.body !== '' || !hasMedia) height += 8 + 15 * Math.max(1, line_count(quote.body, QUOTE_CHARS_PER_LINE));
  if (hasMedia) height += 10 + media_height(quote.attachments, quote.attachments.length === 1 ? 360 : 280, remembered);
  return height;
}

export interface EstimatedPost {
  body: string;
  attachments: readonly StrellAttachment[];
  quote?: StrellQuote;
}

/** A card's height in the list, where long bodies are collapsed. */
export function estimate_post_height(post: EstimatedPost, remembered: RememberedDimensions = () => null): number {
  const lines = line_count(post.body);
  const shown = Math.min(lines, COLLAPSE_LINES) * 20 + (lines > COLLAPSE_LINES ? 35 : 0);
  let height = post.attachments.length === 0 ? 91 + shown : 113 + shown + media_height(post.attachments, post.attachments.length === 1 ? 620 : 320, remembered);
  if (post.quote) height += quote_height(post.quote, remembered);
  return height;
}
