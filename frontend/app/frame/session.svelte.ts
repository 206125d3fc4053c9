// The signed-in part of the page: every gateway and area controller beside authentication,
// appearance and the media settings. Its code is fetched once someone is signed in, and it
// lives from then on as long as the page.
import type { AuthState } from '../../auth/AuthState.ts';
import type { AuthGateway } from '../../auth/types.ts';
import { AdminController } from '../../harnwick/AdminController.ts';
import { AccountActions } from '../../sollery/AccountActions.svelte.ts';
import { SessionList } from '../../sollery/sessionList.svelte.ts';
import { PublicStorageController } from '../../sollery/PublicStorageState.ts';
import { SarnetStorageLoader } from '../../sollery/sarnetStorage.svelte.ts';
import type { AppearanceStore } from '../../sollery/appearance/AppearanceStore.ts';
import { TamselController } from '../../tamsel/TamselController.ts';
import { createPeltaController } from '../../pelta/PeltaController.ts';
import { peltaNodeAccess } from '../../pelta/nodeClient.ts';
import { DovrinArea } from '../../dovrin/DovrinArea.ts';
import { NodeRegistry } from '../../dovrin/NodeRegistry.ts';
import { create_feed_state } from '../../strell/createFeed.ts';
import { ProfileController } from '../../strell/profile/ProfileController.ts';
import { SarnetArea } from '../../sarnet/state/SarnetArea.ts';
import { create_room_services } from '../../sarnet/roomServices.ts';
import { createFrameGateways, type FrameGateways } from '../gateways/factories.ts';
import { AppController } from './appController.ts';
import { ChunkLoader } from './chunkLoader.svelte.ts';
import { AREA_VIEWS } from './areaViews.ts';
import type { SessionControllers } from './FrameController.svelte.ts';
import { NodeAreaActions } from './nodeAreaActions.svelte.ts';
import { StorageBrowserState } from '../../dovrin/StorageBrowserState.svelte.ts';

export { default as SessionView } from './SessionView.svelte';

export interface SessionDeps {
  desktop: boolean;
  authGateway: AuthGateway;
  appearanceGateway: AppearanceStore;
  auth: AuthState;
}

export function createSession({ desktop, authGateway, appearanceGateway, auth }: SessionDeps) {
  const gateways: FrameGateways = createFrameGateways(desktop, { authGateway, appearanceGateway });
  // One node list for the page, shared by the node area and the feed.
  const nodeRegistry = new NodeRegistry();
  const dovrin = new DovrinArea(gateways.dovrinGateway, nodeRegistry);
  const feed = create_feed_state({
    dovrinGateway: gateways.dovrinGateway,
    registry: nodeRegistry,
    desktop,
    onStorageChanged: dovrin.state.refreshNodeUsage,
  });
  // The page's clear and move actions; the feed drops its posts of a cleared or moved node.
  const nodeActions = new NodeAreaActions(dovrin.state, feed);
  const tamsel = new TamselController(gateways.tamselGateway);
  // Room chat and calls go to the room's storage node.
  const sarnet = new SarnetArea(gateways.sarnetGateway, create_room_services(gateways.sarnetGateway, gateways.dovrinGateway));
  const app = new AppController({ workspaceGateway: gateways.workspaceGateway, feed });
  const profile = new ProfileController(gateways.profileGateway);
  const pelta = createPeltaController({
    api: gateways.peltaGateway,
    desktop,
    nodes: peltaNodeAccess(gateways.dovrinGateway),
    publicStorage: gateways.dovrinGateway,
    listNodes: () => gateways.dovrinGateway.listNodes(),
    onSessionRevoked: () => auth.handleSessionRevoked(),
    onStorageChanged: (nodeId) => void dovrin.state.refreshNodeUsage(nodeId),
  });
  const admin = new AdminController(gateways.adminGateway);
  const publicStorage = new PublicStorageController(() => gateways.dovrinGateway.publicStorage());
  const sarnetStorage = new SarnetStorageLoader(() => gateways.sarnetGateway.bootstrap());
  const storageBrowser = new StorageBrowserState(gateways.dovrinGateway, {
    nodes: () => dovrin.state.snapshot.nodes,
    refreshNodes: () => void dovrin.state.refresh(true),
    refreshPublicStorage: () => void publicStorage.state.refresh(true),
  });
  // The settings page's account controls: one account change and one sign-out at a time.
  const account = new AccountActions(auth, () => app.settleWorkspaceWrites().catch(() => undefined));
  const sessions = new SessionList({
    gateway: authGateway,
    logout: () => account.logout(),
    auth: () => auth.snapshot,
  });
  const controllers: SessionControllers = { app, admin, dovrin, sarnet, pelta, profile, tamsel, publicStorage };

  return {
    gateways,
    controllers,
    app,
    admin,
    dovrin,
    feed,
    nodeActions,
    tamsel,
    sarnet,
    profile,
    pelta,
    publicStorage,
    sarnetStorage,
    storageBrowser,
    account,
    sessions,
    views: new ChunkLoader(AREA_VIEWS),
    /** Before navigation: the canvas lets go of its gestures, the storage browser closes. */
    beforeNavigate(): void {
      app.canvas.clearInteractions();
      storageBrowser.close();
    },
    /** A node list or access load still under way for the last user must never serve the next. */
    userChanged(): void {
      nodeActions.reset();
      gateways.dovrinGateway.resetSession();
      gateways.profileGateway.resetSession();
    },
    /** Signed out: what the settings page and the storage browser held goes. */
    signedOut(): void {
      sessions.reset();
      sarnetStorage.reset();
      storageBrowser.close();
      account.reset();
    },
  };
}

export type Session = ReturnType<typeof createSession>;
