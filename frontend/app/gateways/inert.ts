// Stand-ins for the gateways of areas that are not part of this build yet: reads answer
// empty data, writes fail with the feature's own unavailability sentence.

export function unavailable(sentence: string): Promise<never> {
  return Promise.reject(new Error(sentence));
}

export type Platform = 'desktop' | 'web';

export interface WorkspaceGateway {
  readonly platform: Platform;
  listWorkspaces(): Promise<{ files: unknown[]; warnings: string[] }>;
  createWorkspace(name: string): Promise<unknown>;
}

/** Features whose gateways the frame only passes on. */
export interface FeatureGateway {
  readonly feature: string;
  bootstrap(): Promise<Record<string, never>>;
  write(operation: string): Promise<never>;
}

export function storageLocation(platform: Platform): string {
  return platform === 'desktop' ? 'Documents/Quorlen' : 'Browser storage';
}

export function inertWorkspaceGateway(platform: Platform): WorkspaceGateway {
  return {
    platform,
    listWorkspaces: async () => ({ files: [], warnings: [] }),
    createWorkspace: () => unavailable('Fennick workspaces are unavailable.'),
  };
}

export function inertFeatureGateway(feature: string, sentence: string): FeatureGateway {
  return { feature, bootstrap: async () => ({}), write: () => unavailable(sentence) };
}
