// What the node page's clear and move actions do besides the node area's own work: the feed
// lets go of the posts that no longer are where it read them. Also which node the move
// dialog is open for, which belongs to the signed-in session.
import type { StorageSpace } from '../../dovrin/records.ts';

/** The node area's side of the actions. */
export interface NodeAreaWork {
  clearStorage(nodeId: string): Promise<boolean>;
  clearPrivateStorage(nodeId: string): Promise<boolean>;
  moveStorage(sourceId: string, targetId: string): Promise<boolean>;
}

/** The feed's side: its posts (and its cache) of a node, and a reload of its nodes. */
export interface FeedNodeContent {
  clearNodeContent(nodeId: string, space?: StorageSpace): void;
  refreshNodes(force?: boolean): Promise<void>;
}

export class NodeAreaActions {
  readonly #nodes: NodeAreaWork;
  readonly #feed: FeedNodeContent;
  #moveSourceId = $state<string | null>(null);

  constructor(nodes: NodeAreaWork, feed: FeedNodeContent) {
    this.#nodes = nodes;
    this.#feed = feed;
  }

  /** The node the move dialog is open for, or null while it is closed. */
  get moveSourceId(): string | null {
    return this.#moveSourceId;
  }

  openMove(sourceId: string): void {
    this.#moveSourceId = sourceId;
  }

  closeMove(): void {
    this.#moveSourceId = null;
  }

  /** A dialog left open when the session ended must not greet the next sign-in. */
  reset(): void {
    this.#moveSourceId = null;
  }

  async clear(nodeId: string): Promise<boolean> {
    const done = await this.#nodes.clearStorage(nodeId);
    if (done) this.#feed.clearNodeContent(nodeId);
    return done;
  }

  async clearPrivate(nodeId: string): Promise<boolean> {
    const done = await this.#nodes.clearPrivateStorage(nodeId);
    if (done) this.#feed.clearNodeContent(nodeId, 'private');
    return done;
  }

  /**
   * The moved posts now live on the target under new places: both nodes' posts leave the feed
   * at once, and a forced reload reads every node again, so the target's arrive as they are.
   */
  async move(sourceId: string, targetId: string): Promise<boolean> {
    const done = await this.#nodes.moveStorage(sourceId, targetId);
    if (!done) return false;
    this.#feed.clearNodeContent(sourceId);
    this.#feed.clearNodeContent(targetId);
    void this.#feed.refreshNodes(true).catch(() => undefined);
    return true;
  }
}
