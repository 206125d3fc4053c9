// What a message bubble may ask of the area: object URLs, video sources, the viewer and
// the delete action. The area builds one and hands it down.
import type { PlaybackSources } from '../playbackSource.ts';
import type { Attachment, PeltaMessage } from '../types.ts';

export interface BubbleServices {
  objectUrl(attachment: Attachment): string;
  downloadUrl(attachment: Attachment): string;
  playback: PlaybackSources;
  openImage(attachment: Attachment, url: string, width: number, height: number): void;
  deleteMessage(message: PeltaMessage): void;
}
