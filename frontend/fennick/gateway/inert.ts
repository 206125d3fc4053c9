import type { Platform, WorkspaceGateway } from './types.ts';

// Stand-ins for the gateways of areas that are not part of this build yet: reads answer
// empty data, writes fail with the feature's own unavailability sentence.

export function unavailable(sentence: string): Promise<never> {
  return Promise.reject(new Error(sentence));
}

export type { Platform, WorkspaceGateway } from './types.ts';
export { storageLocation } from './types.ts';

export function inertWorkspaceGateway(platform: Platform): WorkspaceGateway {
  const refuse = () => unavailable('Fennick workspaces are unavailable.');
  return {
    platform,
    listWorkspaces: async () => ({ files: [], warnings: [] }),
    createWorkspace: refuse,
    deleteWorkspace: refuse,
    openWorkspace: refuse,
    createObject: refuse,
    deleteObject: refuse,
    updateObjectDocument: refuse,
    renameObject: refuse,
    loadCanvasDocument: refuse,
    saveCanvasDocument: refuse,
    loadCanvasMedia: async () => null,
    saveCanvasMedia: refuse,
    deleteCanvasMedia: refuse,
  };
}
