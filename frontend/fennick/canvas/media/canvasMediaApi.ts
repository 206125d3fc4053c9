import type { CanvasController } from '../CanvasController.ts';
import type { MediaViewApi } from './mediaViewApi.ts';
import type { MediaViewerState } from './mediaViewer.svelte.ts';

/** The media views' half of the stage's element API. */
export function canvasMediaApi(
  controllerOf: () => CanvasController,
  parts: { workspaceId: () => string; root: () => HTMLElement | null; pixelsPerUnit: () => number; viewer: MediaViewerState },
): MediaViewApi {
  return {
    workspaceId: parts.workspaceId,
    root: parts.root,
    pixelsPerUnit: parts.pixelsPerUnit,
    load: (element) => controllerOf().loadCanvasMedia(parts.workspaceId(), element),
    address: (element) => controllerOf().media.mediaAddress(parts.workspaceId(), element),
    resizeRoom: (element) => controllerOf().media.resizeRoom(parts.workspaceId(), element),
    resize: (element, size) => void controllerOf().media.resize(parts.workspaceId(), element, size),
    resizeKey(event, element) {
      if (controllerOf().media.resizeByKey(parts.workspaceId(), element, event.key, event.shiftKey)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    view: (element, blob) => parts.viewer.open(element, blob),
  };
}
