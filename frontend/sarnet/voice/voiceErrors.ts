// The sentences a call shows for its failures.
import { failureText } from '../../lib/failureText.ts';

export const NO_WEBRTC = 'This device does not provide WebRTC media access.';
export const MEDIA_NOT_ALLOWED = 'Microphone, camera or screen access was not allowed.';
export const VOICE_FAILED = 'Voice connection failed.';
export const NO_MICROPHONE_TRACK = 'The selected microphone has no audio track.';
export const SIGNALING_RECONNECTING = 'Voice signaling is reconnecting. ';

/** An error's own message, else the general sentence. */
export function voice_error_text(failure: unknown): string {
  return failureText(failure, VOICE_FAILED, 'message');
}

/** A refused permission says so; any other capture failure reads as a voice failure. */
export function media_error_text(failure: unknown): string {
  const name = typeof failure === 'object' && failure !== null ? (failure as { name?: unknown }).name : undefined;
  return name === 'NotAllowedError' ? MEDIA_NOT_ALLOWED : voice_error_text(failure);
}
