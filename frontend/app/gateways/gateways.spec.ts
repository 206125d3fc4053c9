import { describe, expect, it } from 'vitest';
import { createFrameGateways } from './factories.ts';
import { storageLocation } from './inert.ts';

describe('inert gateways', () => {
  const gateways = createFrameGateways(false);

  it('answer reads with empty data', async () => {
    await expect(gateways.nodeGateway.listFeedNodeIds()).resolves.toEqual([]);
    await expect(gateways.nodeGateway.listStorageItems('n', 'public')).resolves.toEqual([]);
    await expect(gateways.sarnetGateway.bootstrap()).resolves.toEqual({ spaces: [], publicOption: { limitBytes: 0 } });
    await expect(gateways.dovrinGateway.publicStorage()).resolves.toEqual({ usedBytes: 0, limitBytes: 0, reservedBytes: 0 });
    await expect(gateways.workspaceGateway.listWorkspaces()).resolves.toEqual({ files: [], warnings: [] });
  });

  it.each([
    { write: () => gateways.nodeGateway.deleteStorageItem('n', 'public', 'post', 'k'), text: 'Dovrin access is unavailable.' },
    { write: () => gateways.peltaGateway.write('send'), text: 'Pelta service is unavailable.' },
  ])('fail writes with "$text"', async ({ write, text }) => {
    await expect(write()).rejects.toThrow(text);
  });

  it('name the platform and its storage location by mode', () => {
    expect(createFrameGateways(true).workspaceGateway.platform).toBe('desktop');
    expect(gateways.workspaceGateway.platform).toBe('web');
    expect(storageLocation('desktop')).toBe('Documents/Quorlen');
    expect(storageLocation('web')).toBe('Browser storage');
  });
});
