import type { KnowledgeObject, OpenWorkspace } from './gateway/types.ts';

/** What the application asks of the canvas editor when workspaces open, close or go. */
export interface CanvasHooks {
  enterWorkspace(workspace: OpenWorkspace): void;
  leaveWorkspace(workspaceId: string): void;
  forgetWorkspace(workspaceId: string): void;
  clearInteractions(): void;
  /** A panel made with "New Panel" goes to the centre of the visible canvas. */
  placeObjectAtVisibleCenter(object: KnowledgeObject): void;
}

/** Until the canvas editor is attached there is nothing on the canvas to enter or leave. */
export const inertCanvasHooks: CanvasHooks = {
  enterWorkspace: () => {},
  leaveWorkspace: () => {},
  forgetWorkspace: () => {},
  clearInteractions: () => {},
  placeObjectAtVisibleCenter: () => {},
};
