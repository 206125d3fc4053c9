// A storage node of the user's own for every new account, as if the user had installed the
// Linux host on this machine: the run command's double gives one so a new user can try what
// needs a node of theirs (saving a profile, the node area) without a second program.
import type { DoubleState, DoubleUser } from '../state.ts';
import { nodeHosts } from './nodeHosts.ts';
import { nodeState, type DoubleNode } from './nodes.ts';
import { strellState } from './strell.ts';

const GiB = 1024 * 1024 * 1024;
/** What the host offers: half kept for the owner, half lent to the public pool. */
const OWN_NODE_BYTES = 16 * GiB;
const HOST_VERSION = '0.2.6';

/** Starts the account's own node host and lists the node as the account's, lending public space. */
export async function addOwnNode(state: DoubleState, user: DoubleUser): Promise<DoubleNode> {
  const now = Math.floor(Date.now() / 1000);
  const node = nodeState(state).add(user, {
    deviceName: 'This computer',
    quotaBytes: OWN_NODE_BYTES,
    spaces: {
      private: { quotaBytes: OWN_NODE_BYTES / 2, usedBytes: 0 },
      public: { quotaBytes: OWN_NODE_BYTES / 2, usedBytes: 0 },
    },
    createdAt: now,
    lastSeenAt: now,
    // A Linux host (no Android level) on loopback: no address outside this machine is seen.
    appVersion: HOST_VERSION,
    androidSdk: null,
    localAddresses: ['127.0.0.1'],
    observedAddress: null,
    port: null,
  });
  const host = await nodeHosts(state).start(node.id, ['lan']);
  node.port = host.listeners[0]!.port;
  strellState(state).lentNodeIds.push(node.id);
  return node;
}

/** From now on every account that is registered gets a node of its own. */
export function giveEveryNewAccountANode(state: DoubleState): void {
  state.onUserAdded(async (user) => {
    await addOwnNode(state, user);
  });
}
