// Ready-made spaces for the spaces-area flows: a second user's membership, several rooms,
// invites the service sends without their code, members shown online.
import { randomUUID } from 'node:crypto';
import type { DoubleState, DoubleUser } from '../state.ts';
import { inviteCode, sarnetState, type Invite, type Space, type Tier } from './sarnet.ts';
import { nodeState } from './nodes.ts';

export const ONE_GIB = 1_073_741_824;

export interface SeedSpace {
  name: string;
  description?: string;
  owner: DoubleUser;
  members?: DoubleUser[];
  rooms?: string[];
  /** Node ids of the owner's private tiers, in order; "public" for the public pool. */
  tiers: string[];
  invites?: Partial<Invite>[];
}

export function seedSpace(state: DoubleState, seed: SeedSpace): Space {
  const sarnet = sarnetState(state);
  const nodes = nodeState(state);
  const tiers: Tier[] = seed.tiers.map((nodeId) =>
    nodeId === 'public'
      ? { id: randomUUID(), kind: 'public', nodeId: null, limitBytes: sarnet.publicLimitBytes, usedBytes: 0 }
      : { id: randomUUID(), kind: 'private', nodeId, limitBytes: nodes.nodes.get(nodeId)?.spaces.private.quotaBytes ?? 0, usedBytes: 0 },
  );
  const space: Space = {
    id: randomUUID(),
    name: seed.name,
    description: seed.description ?? '',
    ownerId: seed.owner.id,
    memberIds: [seed.owner.id, ...(seed.members ?? []).map((m) => m.id)],
    rooms: (seed.rooms ?? ['general']).map((name) => ({ id: randomUUID(), name })),
    invites: (seed.invites ?? []).map((invite) => ({
      id: randomUUID(),
      code: inviteCode(),
      uses: 0,
      maxUses: 0,
      expiresAt: null,
      ...invite,
    })),
    tiers,
  };
  sarnet.spaces.set(space.id, space);
  return space;
}

/** The public pool the "up to 1 GB" card text assumes. */
export function useGibPublicPool(state: DoubleState): void {
  sarnetState(state).publicLimitBytes = ONE_GIB;
}

/** Shows a member online (or offline) in every space's member list from now on. */
export function setOnline(state: DoubleState, user: DoubleUser, online: boolean): void {
  const seen = sarnetState(state).lastSeen;
  if (online) seen.set(user.id, Date.now() + 3_600_000);
  else seen.delete(user.id);
}

/** The service sends these invites without their code, as it may for a protected invite. */
export function protectInvites(space: Space): void {
  for (const invite of space.invites) invite.code = null;
}
