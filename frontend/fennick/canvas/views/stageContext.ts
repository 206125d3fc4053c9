// What the canvas stage's parts read of the stage: the controller, the shown workspace's
// snapshot and document, and the page elements the stage has mounted.
import type { CanvasDocument } from '../../document/types.ts';
import type { CanvasController } from '../CanvasController.ts';
import type { CanvasSnapshot } from '../CanvasState.ts';
import type { CanvasViewport } from '../CanvasViewport.ts';

export interface StageContext {
  readonly controller: CanvasController;
  ws(): string;
  snapshot(): CanvasSnapshot;
  document(): CanvasDocument;
  zoom(): number;
  /** A drawing tool is chosen and the canvas can take changes. */
  drawing(): boolean;
  viewport(): CanvasViewport | null;
  viewportEl(): HTMLElement | null;
  surfaceEl(): HTMLElement | null;
}
