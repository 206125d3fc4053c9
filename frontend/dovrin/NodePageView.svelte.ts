// What the node page keeps of its own while shown: the chosen node, the name editor, the
// open confirmations and the split the user is shaping. Everything else is the area's state.
import type { DovrinSnapshot, DovrinState } from './DovrinState.ts';
import type { NodeRecord, StorageSpace } from './records.ts';
import { clamp_public_quota, mixed_public_quota } from './spaceSplit.ts';

export type Confirmation = 'clear-private' | 'clear' | 'delete';
export type PolicySwitch = 'allowUploads' | 'allowDownloads' | 'wifiOnly' | 'chargingOnly';

export const NAME_LIMIT = 80;

/** What the page asks of the frame beyond the area's own state. */
export interface NodePageActions {
  clear(nodeId: string): Promise<boolean>;
  clearPrivate(nodeId: string): Promise<boolean>;
  list?(nodeId: string, space: StorageSpace): void;
  openMove?(sourceId: string): void;
}

export class NodePageView {
  readonly state: DovrinState;
  readonly actions: NodePageActions;
  selectedId = $state<string | null>(null);
  editingId = $state<string | null>(null);
  typedName = $state('');
  confirming = $state<Confirmation | null>(null);
  pending = $state<Record<string, number>>({});

  constructor(state: DovrinState, actions: NodePageActions) {
    this.state = state;
    this.actions = actions;
  }

  shown(snapshot: DovrinSnapshot): NodeRecord | null {
    return snapshot.nodes.find((node) => node.id === this.selectedId) ?? snapshot.nodes[0] ?? null;
  }

  select(nodeId: string): void {
    this.selectedId = nodeId;
    this.editingId = null;
    this.confirming = null;
  }

  startRename(node: NodeRecord): void {
    this.editingId = node.id;
    this.typedName = node.deviceName.slice(0, NAME_LIMIT);
  }

  cancelRename(): void {
    this.editingId = null;
  }

  async saveName(nodeId: string): Promise<void> {
    if (await this.state.renameNode(nodeId, this.typedName)) this.editingId = null;
  }

  publicQuota(node: NodeRecord): number {
    return this.pending[node.id] ?? node.spaces.public.quotaBytes;
  }

  setPublicQuota(node: NodeRecord, value: number): void {
    this.pending = { ...this.pending, [node.id]: clamp_public_quota(node, value) };
  }

  chooseMode(node: NodeRecord, mode: 'Private' | 'Public + Private' | 'Public'): void {
    const value = mode === 'Private' ? 0 : mode === 'Public' ? node.quotaBytes : mixed_public_quota(node);
    this.setPublicQuota(node, value);
  }

  async applySplit(node: NodeRecord): Promise<void> {
    if (await this.state.updateSpaces(node.id, this.publicQuota(node))) {
      const { [node.id]: _, ...rest } = this.pending;
      this.pending = rest;
    }
  }

  toggle(node: NodeRecord, name: PolicySwitch): Promise<boolean> {
    const { ownerOnly: _, ...policy } = node.policy;
    return this.state.updatePolicy(node.id, { ...policy, [name]: !policy[name] });
  }

  async confirm(node: NodeRecord): Promise<void> {
    const which = this.confirming;
    let done = false;
    if (which === 'clear-private') done = await this.actions.clearPrivate(node.id);
    else if (which === 'clear') done = await this.actions.clear(node.id);
    else if (which === 'delete') done = await this.state.deleteNode(node.id);
    if (!done) return;
    this.confirming = null;
    if (which === 'delete') this.selectedId = null;
  }
}
