// The public pool's bookkeeping at the node side: an item deleted from a node's public space
// frees the public allowance it was charged to, as the feed's committed post did.
import type { DoubleState } from '../state.ts';
import { strellState } from './strell.ts';

export function releasePublicItem(state: DoubleState, nodeId: string, storageKey: string): void {
  strellState(state).committed.delete(`${nodeId}/${storageKey}`);
}
