import type { MediaElement } from '../../document/types.ts';
import type { Size } from './mediaRules.ts';

/** What a media element view asks of the canvas beyond what every element asks. */
export interface MediaViewApi {
  workspaceId(): string;
  load(element: MediaElement): Promise<Blob | null>;
  /** Where a player reads the stored file itself, or null when its bytes must be loaded. */
  address(element: MediaElement): Promise<string | null>;
  /** The scrolling canvas, against which a view judges whether it is near enough to load. */
  root(): HTMLElement | null;
  /** Client pixels per canvas unit. */
  pixelsPerUnit(): number;
  resizeRoom(element: MediaElement): import('./mediaResize.ts').ResizeRoom;
  resize(element: MediaElement, size: Size): void;
  resizeKey(event: KeyboardEvent, element: MediaElement): void;
  view(element: MediaElement, blob: Blob): void;
}
