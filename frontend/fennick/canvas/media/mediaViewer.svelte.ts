// The one picture the canvas's photo viewer shows, with its own address.
import type { MediaElement } from '../../document/types.ts';

export interface OpenPicture {
  url: string;
  blob: Blob;
  name: string;
  width: number;
  height: number;
}

export class MediaViewerState {
  picture = $state<OpenPicture | null>(null);

  open(element: MediaElement, blob: Blob): void {
    this.close();
    this.picture = { url: URL.createObjectURL(blob), blob, name: element.name, width: element.width, height: element.height };
  }

  close(): void {
    if (this.picture) URL.revokeObjectURL(this.picture.url);
    this.picture = null;
  }
}
