import { describe, expect, it } from 'vitest';
import { BrowserDovrinGateway, DesktopDovrinGateway } from '../../dovrin/DovrinGateway.ts';
import { BrowserSarnetGateway, DesktopSarnetGateway } from '../../sarnet/SarnetGateway.ts';
import { createFrameGateways } from './factories.ts';
import { PeltaBrowserGateway, PeltaDesktopGateway } from '../../pelta/gateway.ts';
import { BrowserWorkspaceGateway } from '../../fennick/gateway/browserGateway.ts';
import { DesktopWorkspaceGateway } from '../../fennick/gateway/desktopGateway.ts';
import { inertWorkspaceGateway, storageLocation } from '../../fennick/gateway/inert.ts';

describe('frame gateways', () => {
  const gateways = createFrameGateways(false);

  it('hand out the node and spaces gateways of the page mode', () => {
    expect(gateways.dovrinGateway).toBeInstanceOf(BrowserDovrinGateway);
    expect(gateways.sarnetGateway).toBeInstanceOf(BrowserSarnetGateway);
    const desktop = createFrameGateways(true);
    expect(desktop.dovrinGateway).toBeInstanceOf(DesktopDovrinGateway);
    expect(desktop.sarnetGateway).toBeInstanceOf(DesktopSarnetGateway);
  });

  it('answer the inert areas\' reads with empty data', async () => {
    await expect(inertWorkspaceGateway('web').listWorkspaces()).resolves.toEqual({ files: [], warnings: [] });
  });

  it('name the platform and its storage location by mode', () => {
    expect(createFrameGateways(true).workspaceGateway).toBeInstanceOf(DesktopWorkspaceGateway);
    expect(gateways.workspaceGateway).toBeInstanceOf(BrowserWorkspaceGateway);
    expect(createFrameGateways(true).workspaceGateway.platform).toBe('desktop');
    expect(gateways.workspaceGateway.platform).toBe('web');
    expect(storageLocation('desktop')).toBe('Documents/Quorlen');
    expect(storageLocation('web')).toBe('Browser storage');
    expect(createFrameGateways(true).peltaGateway).toBeInstanceOf(PeltaDesktopGateway);
    expect(gateways.peltaGateway).toBeInstanceOf(PeltaBrowserGateway);
  });
});
