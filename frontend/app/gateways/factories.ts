import { AppearanceStore } from '../../sollery/appearance/AppearanceStore.ts';
import { createAuthGateway } from '../../auth/gateway.ts';
import { createAdminApi } from '../../harnwick/adminApi.ts';
import type { AdminApi } from '../../harnwick/types.ts';
import type { AuthGateway } from '../../auth/types.ts';
import { createTamselGateway, type TamselApi } from '../../tamsel/gateway.ts';
import { isDesktopShell } from '../../lib/transport/shell.ts';
import { invoke_command, mediaAddress } from '../../lib/transport/desktop.ts';
import { BrowserWorkspaceGateway } from '../../fennick/gateway/browserGateway.ts';
import { DesktopWorkspaceGateway } from '../../fennick/gateway/desktopGateway.ts';
import { create_dovrin_gateway, type DovrinGateway } from '../../dovrin/DovrinGateway.ts';
import { create_sarnet_gateway, type SarnetGateway } from '../../sarnet/SarnetGateway.ts';
import type { WorkspaceGateway } from '../../fennick/gateway/inert.ts';
import { createPeltaGateway, type PeltaGateway } from '../../pelta/gateway.ts';
import { createProfileApi } from '../../strell/profile/ProfileApi.ts';
import { ProfileGateway } from '../../strell/profile/ProfileGateway.ts';
import { FeedGateway } from '../../strell/FeedGateway.ts';
import { create_like_api } from '../../strell/LikeApi.ts';

export interface FrameGateways {
  adminGateway: AdminApi;
  appearanceGateway: AppearanceStore;
  authGateway: AuthGateway;
  dovrinGateway: DovrinGateway;
  peltaGateway: PeltaGateway;
  tamselGateway: TamselApi;
  profileGateway: ProfileGateway;
  sarnetGateway: SarnetGateway;
  workspaceGateway: WorkspaceGateway;
}

export function createWorkspaceGateway(desktop: boolean = isDesktopShell()): WorkspaceGateway {
  return desktop ? new DesktopWorkspaceGateway(invoke_command, mediaAddress) : new BrowserWorkspaceGateway();
}

/** Every gateway the frame hands to the areas, desktop or browser by the page's mode. */
export function createFrameGateways(
  desktop: boolean = isDesktopShell(),
  given: Partial<FrameGateways> = {},
): FrameGateways {
  const dovrinGateway = given.dovrinGateway ?? create_dovrin_gateway(desktop);
  return {
    adminGateway: createAdminApi(desktop),
    appearanceGateway: new AppearanceStore(),
    authGateway: createAuthGateway(desktop),
    dovrinGateway,
    peltaGateway: createPeltaGateway(desktop),
    tamselGateway: createTamselGateway(desktop),
    profileGateway: new ProfileGateway(createProfileApi(desktop), new FeedGateway(dovrinGateway, create_like_api(desktop))),
    sarnetGateway: create_sarnet_gateway(desktop),
    workspaceGateway: createWorkspaceGateway(desktop),
    ...given,
  };
}
