import { AppearanceStore } from '../../sollery/appearance/AppearanceStore.ts';
import { createAuthGateway } from '../../auth/gateway.ts';
import type { AuthGateway } from '../../auth/types.ts';
import { isDesktopShell } from '../transport/shell.ts';
import { create_dovrin_gateway, type DovrinGateway } from '../../dovrin/DovrinGateway.ts';
import { create_sarnet_gateway, type SarnetGateway } from '../../sarnet/SarnetGateway.ts';
import { inertFeatureGateway, inertWorkspaceGateway, type FeatureGateway, type WorkspaceGateway } from './inert.ts';

export interface FrameGateways {
  adminGateway: FeatureGateway;
  appearanceGateway: AppearanceStore;
  authGateway: AuthGateway;
  dovrinGateway: DovrinGateway;
  peltaGateway: FeatureGateway;
  tamselGateway: FeatureGateway;
  profileGateway: FeatureGateway;
  sarnetGateway: SarnetGateway;
  workspaceGateway: WorkspaceGateway;
}

export function createWorkspaceGateway(desktop: boolean = isDesktopShell()): WorkspaceGateway {
  return inertWorkspaceGateway(desktop ? 'desktop' : 'web');
}

/** Every gateway the frame hands to the areas, desktop or browser by the page's mode. */
export function createFrameGateways(
  desktop: boolean = isDesktopShell(),
  given: Partial<FrameGateways> = {},
): FrameGateways {
  return {
    adminGateway: inertFeatureGateway('harnwick', 'The administration service is unavailable.'),
    appearanceGateway: new AppearanceStore(),
    authGateway: createAuthGateway(desktop),
    dovrinGateway: create_dovrin_gateway(desktop),
    peltaGateway: inertFeatureGateway('pelta', 'Pelta service is unavailable.'),
    tamselGateway: inertFeatureGateway('tamsel', 'Tamsel service is unavailable.'),
    profileGateway: inertFeatureGateway('selfa', 'Selfa profiles are unavailable.'),
    sarnetGateway: create_sarnet_gateway(desktop),
    workspaceGateway: createWorkspaceGateway(desktop),
    ...given,
  };
}
