// Choosing the node that takes a profile save: an online node of the user's that allows uploads
// and offers public room, preferring the node that already holds the profile.
import type { NodeRecord, PublicStorageFigures } from '../../dovrin/records.ts';
import type { ProfileChanges } from './ProfileGateway.ts';
import type { ProfileState } from './ProfileState.ts';

export const NO_PROFILE_NODE = 'An online Public Dovrin with available space is required to save your profile.';

export interface ProfileSaveContext {
  state: Pick<ProfileState, 'save' | 'setError' | 'snapshot'>;
  /** The public storage figures, reused while fresh. */
  figures(): Promise<PublicStorageFigures | null>;
  /** The node area's list; empty when it has none yet. */
  shownNodes(): readonly NodeRecord[];
  listNodes(): Promise<NodeRecord[]>;
  username(): string | null;
  forgetAuthorProfile?(username: string): void;
}

/** The figures of the page's public-storage state: loaded figures are reused while fresh. */
export function sharedFigures(state: {
  refresh(): Promise<void>;
  readonly snapshot: { storage: PublicStorageFigures | null };
}): () => Promise<PublicStorageFigures | null> {
  return async () => {
    await state.refresh();
    return state.snapshot.storage;
  };
}

export function profileNodeCandidate(
  figures: PublicStorageFigures | null,
  nodes: readonly NodeRecord[],
  currentNodeId: string | null,
): string | null {
  const eligible = new Set(
    nodes.filter((n) => n.online && n.policy.allowUploads && n.spaces.public.quotaBytes > 0).map((n) => n.id),
  );
  const candidates = (figures?.nodeCandidates ?? []).filter((c) => eligible.has(c.nodeId) && c.availableBytes > 0);
  return (candidates.find((c) => c.nodeId === currentNodeId) ?? candidates[0])?.nodeId ?? null;
}

export async function save_own_profile(context: ProfileSaveContext, changes: ProfileChanges): Promise<boolean> {
  const figures = await context.figures().catch(() => null);
  let nodes = context.shownNodes();
  if (nodes.length === 0) nodes = await context.listNodes().catch(() => []);
  const nodeId = profileNodeCandidate(figures, nodes, context.state.snapshot.profile?.nodeId ?? null);
  if (!nodeId) {
    context.state.setError(NO_PROFILE_NODE);
    return false;
  }
  const saved = await context.state.save(changes, nodeId);
  const username = context.username();
  if (saved && username) context.forgetAuthorProfile?.(username);
  return saved;
}
