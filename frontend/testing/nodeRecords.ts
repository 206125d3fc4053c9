// Node records and a scriptable node gateway for the node area's tests.
import type { DovrinGateway } from '../dovrin/DovrinGateway.ts';
import type { NodeRecord, NodeUsage } from '../dovrin/records.ts';

const GB = 1_000_000_000;

export function nodeRecord(id: string, change: Partial<NodeRecord> = {}): NodeRecord {
  return {
    id,
    deviceName: `Host ${id}`,
    online: true,
    lastSeenAt: 1_000,
    createdAt: 500,
    quotaBytes: 10 * GB,
    usedBytes: 3 * GB,
    spaces: { private: { quotaBytes: 6 * GB, usedBytes: 2 * GB }, public: { quotaBytes: 4 * GB, usedBytes: 1 * GB } },
    policy: { allowDownloads: true, allowUploads: true, chargingOnly: false, ownerOnly: true, wifiOnly: false },
    metrics: {
      appVersion: '0.2.6',
      androidSdk: 34,
      batteryPercent: 80,
      charging: false,
      memoryAvailableBytes: 2 * GB,
      memoryTotalBytes: 8 * GB,
      networkType: 'wifi',
      networkMetered: false,
      coordinatorLatencyMs: 40,
      networkDownBps: 20_000_000,
      networkUpBps: 5_000_000,
      diskReadBps: null,
      diskWriteBps: null,
      storageAvailableBytes: null,
    },
    protocol: 'dovrin/1',
    localAddresses: ['192.168.1.20'],
    port: 47_800,
    observedAddress: null,
    diagnostics: { completedAt: null, requestedAt: null, running: false },
    ...change,
  };
}

export function usage(usedPrivate: number, usedPublic: number): NodeUsage {
  return {
    usedBytes: usedPrivate + usedPublic,
    spaces: { private: { quotaBytes: 6 * GB, usedBytes: usedPrivate }, public: { quotaBytes: 4 * GB, usedBytes: usedPublic } },
  };
}

/** A promise the test settles by hand. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

type Method = keyof DovrinGateway;

/**
 * Every method records its call and answers through `answers[method]`, or rejects with
 * "not scripted" so an unexpected call shows in the test.
 */
export function fakeDovrinGateway(answers: Partial<Record<Method, (...args: never[]) => Promise<unknown>>> = {}) {
  const calls: Array<{ method: Method; args: unknown[] }> = [];
  const gateway = new Proxy({} as DovrinGateway, {
    get(_target, property: string) {
      return (...args: unknown[]) => {
        calls.push({ method: property as Method, args });
        if (property === 'resetSession') return undefined;
        const answer = answers[property as Method] as ((...a: unknown[]) => Promise<unknown>) | undefined;
        return answer ? answer(...args) : Promise.reject(new Error(`${property} not scripted`));
      };
    },
  });
  return { gateway, calls, answers, count: (method: Method) => calls.filter((call) => call.method === method).length };
}
