// Preview and size of a message, as the service and the conversation list show them.

export const PREVIEW_LIMIT = 160;

interface Named {
  name: string;
}

export function messagePreview(body: string, attachments: readonly Named[]): string {
  let text = body.trim().replace(/\s+/g, ' ');
  if (text === '' && attachments.length === 1) text = `File: ${attachments[0]!.name}`;
  else if (text === '' && attachments.length > 1) text = `${attachments.length} files`;
  return text.slice(0, PREVIEW_LIMIT);
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Bytes a message takes against a limit; an empty message still counts one. */
export function messageSize(body: string, attachments: readonly { size: number }[]): number {
  return Math.max(1, utf8Length(body) + attachments.reduce((n, a) => n + a.size, 0));
}
