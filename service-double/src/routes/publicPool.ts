// The public pool: storage nodes of the service itself that take everyone's public content
// (feed posts, profiles, Pelta envelopes sent through public storage, rooms of spaces
// without a private tier). The double serves them with node hosts of its own from the
// start, so a new user's first post, profile and message have somewhere to go.
import type { DoubleState, DoubleUser } from '../state.ts';
import { nodeHosts } from './nodeHosts.ts';
import { nodeState } from './nodes.ts';
import { strellState } from './strell.ts';

/** The pool's first node; the name the double's default public storage figures give. */
export const PUBLIC_POOL_NODE_ID = '0190f2a8-1b2c-7d3e-8f40-000000000001';
const POOL_BYTES = 64 * 1024 * 1024 * 1024;

/** Registers the pool's node (owned by the service, not by an account) and serves it. */
export async function startPublicPool(state: DoubleState): Promise<void> {
  const nodes = nodeState(state);
  if (nodes.nodes.has(PUBLIC_POOL_NODE_ID)) return;
  const service: DoubleUser = {
    id: 'public-pool',
    username: 'public-pool',
    role: 'service',
    createdAt: 0,
    seedIssued: true,
    proof: 'no-sign-in',
    banned: false,
  };
  nodes.add(service, {
    id: PUBLIC_POOL_NODE_ID,
    deviceName: 'Public Dovrin',
    quotaBytes: POOL_BYTES,
    spaces: { private: { quotaBytes: 0, usedBytes: 0 }, public: { quotaBytes: POOL_BYTES, usedBytes: 0 } },
  });
  await nodeHosts(state).start(PUBLIC_POOL_NODE_ID, ['lan']);
}

/** The pool's nodes carry the public feed too: what a user posts there shows in everyone's feed. */
export function feedFromPublicPool(state: DoubleState): void {
  const feed = strellState(state).feedNodeIds;
  for (const { nodeId } of strellState(state).publicNodes) if (!feed.includes(nodeId)) feed.push(nodeId);
}

/** The public node that hosts a room of a space whose storage is the public pool. */
export function publicRoomNode(state: DoubleState, spaceId: string): string | undefined {
  const pool = strellState(state).publicNodes;
  if (pool.length === 0) return undefined;
  // A space stays on one node of the pool: every member's requests must meet there.
  let hash = 0;
  for (const c of spaceId) hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
  return pool[hash % pool.length]!.nodeId;
}

export function releasePublicItem(state: DoubleState, nodeId: string, storageKey: string): void {
  strellState(state).committed.delete(`${nodeId}/${storageKey}`);
}
