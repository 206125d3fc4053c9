import { AppearanceStore } from '../../sollery/appearance/AppearanceStore.ts';
import { createAuthGateway } from '../../auth/gateway.ts';
import type { AuthGateway } from '../../auth/types.ts';
import { createTamselGateway, type TamselApi } from '../../tamsel/gateway.ts';
import { isDesktopShell } from '../transport/shell.ts';
import { invoke_command } from '../transport/desktop.ts';
import { BrowserWorkspaceGateway } from '../../fennick/gateway/browserGateway.ts';
import { DesktopWorkspaceGateway } from '../../fennick/gateway/desktopGateway.ts';
import { create_dovrin_gateway, type DovrinGateway } from '../../dovrin/DovrinGateway.ts';
import { create_sarnet_gateway, type SarnetGateway } from '../../sarnet/SarnetGateway.ts';
import { inertFeatureGateway, type FeatureGateway, type WorkspaceGateway } from './inert.ts';
import { createPeltaGateway, type PeltaGateway } from '../../pelta/gateway.ts';

export interface FrameGateways {
  adminGateway: FeatureGateway;
  appearanceGateway: AppearanceStore;
  authGateway: AuthGateway;
  dovrinGateway: DovrinGateway;
  peltaGateway: PeltaGateway;
  tamselGateway: TamselApi;
  profileGateway: FeatureGateway;
  sarnetGateway: SarnetGateway;
  workspaceGateway: WorkspaceGateway;
}

export function createWorkspaceGateway(desktop: boolean = isDesktopShell()): WorkspaceGateway {
  return desktop ? new DesktopWorkspaceGateway(invoke_command) : new BrowserWorkspaceGateway();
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
    peltaGateway: createPeltaGateway(desktop),
    tamselGateway: createTamselGateway(desktop),
    profileGateway: inertFeatureGateway('selfa', 'Selfa profiles are unavailable.'),
    sarnetGateway: create_sarnet_gateway(desktop),
    workspaceGateway: createWorkspaceGateway(desktop),
    ...given,
  };
}
