import { AppearanceStore } from '../../sollery/appearance/AppearanceStore.ts';
import { createAuthGateway } from '../../auth/gateway.ts';
import { createAdminApi } from '../../harnwick/adminApi.ts';
import type { AdminApi } from '../../harnwick/types.ts';
import type { AuthGateway } from '../../auth/types.ts';
import { isDesktopShell } from '../transport/shell.ts';
import {
  inertDovrinGateway,
  inertFeatureGateway,
  inertNodeGateway,
  inertSarnetGateway,
  inertWorkspaceGateway,
  type DovrinGateway,
  type FeatureGateway,
  type NodeGateway,
  type SarnetGateway,
  type WorkspaceGateway,
} from './inert.ts';

export interface FrameGateways {
  adminGateway: AdminApi;
  appearanceGateway: AppearanceStore;
  authGateway: AuthGateway;
  dovrinGateway: DovrinGateway;
  nodeGateway: NodeGateway;
  peltaGateway: FeatureGateway;
  tamselGateway: FeatureGateway;
  profileGateway: FeatureGateway;
  sarnetGateway: SarnetGateway;
  workspaceGateway: WorkspaceGateway;
}

export function createWorkspaceGateway(desktop: boolean = isDesktopShell()): WorkspaceGateway {
  return inertWorkspaceGateway(desktop ? 'desktop' : 'web');
}

export function createNodeGateway(_desktop: boolean = isDesktopShell()): NodeGateway {
  return inertNodeGateway();
}

/** Every gateway the frame hands to the areas, desktop or browser by the page's mode. */
export function createFrameGateways(
  desktop: boolean = isDesktopShell(),
  given: Partial<FrameGateways> = {},
): FrameGateways {
  return {
    adminGateway: createAdminApi(desktop),
    appearanceGateway: new AppearanceStore(),
    authGateway: createAuthGateway(desktop),
    dovrinGateway: inertDovrinGateway(),
    nodeGateway: createNodeGateway(desktop),
    peltaGateway: inertFeatureGateway('pelta', 'Pelta service is unavailable.'),
    tamselGateway: inertFeatureGateway('tamsel', 'Tamsel service is unavailable.'),
    profileGateway: inertFeatureGateway('selfa', 'Selfa profiles are unavailable.'),
    sarnetGateway: inertSarnetGateway(),
    workspaceGateway: createWorkspaceGateway(desktop),
    ...given,
  };
}
