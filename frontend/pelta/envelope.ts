// Envelopes are written by the other person, and on public nodes by anyone: nothing in
// one is used before it has been checked field by field.
import { isRecord } from '../lib/looseRecord.ts';

export const BODY_LIMIT = 16_000;
export const FILES_LIMIT = 12;
export const INVALID_ENVELOPE = 'The message on the Dovrin is invalid.';

export class InvalidEnvelopeError extends Error {
  constructor() {
    super(INVALID_ENVELOPE);
    this.name = 'InvalidEnvelopeError';
  }
}

export interface EnvelopeAttachment {
  id: string;
  mimeType: string;
  name: string;
  size: number;
}

export interface Envelope {
  attachments: EnvelopeAttachment[];
  body: string;
  id: string;
  recipient: string;
}


function attachmentOf(value: unknown): EnvelopeAttachment | null {
  if (!isRecord(value)) return null;
  const { id, mimeType, name, size } = value;
  if (typeof id !== 'string' || typeof mimeType !== 'string' || typeof name !== 'string') return null;
  if (typeof size !== 'number' || !Number.isSafeInteger(size) || size < 0) return null;
  return { id, mimeType, name, size };
}

/** The envelope inside a node's reply, or a failure with one sentence. */
export function readEnvelope(reply: unknown): Envelope {
  const envelope = isRecord(reply) ? reply.envelope : undefined;
  if (!isRecord(envelope)) throw new InvalidEnvelopeError();
  const { attachments, body, id, recipient } = envelope;
  if (typeof body !== 'string' || body.length > BODY_LIMIT) throw new InvalidEnvelopeError();
  if (!Array.isArray(attachments) || attachments.length > FILES_LIMIT) throw new InvalidEnvelopeError();
  const checked = attachments.map(attachmentOf);
  if (checked.some((a) => a === null)) throw new InvalidEnvelopeError();
  return {
    attachments: checked as EnvelopeAttachment[],
    body,
    id: typeof id === 'string' ? id : '',
    recipient: typeof recipient === 'string' ? recipient : '',
  };
}
