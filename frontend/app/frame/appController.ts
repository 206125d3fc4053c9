import { SectionDirector, SectionState, StateKey, type SectionManager } from '../../lib/state/index.ts';
import { KnowledgeEditor } from '../../fennick/KnowledgeEditor.ts';
import { CanvasController } from '../../fennick/canvas/CanvasController.ts';
import { CanvasState, type CanvasSnapshot } from '../../fennick/canvas/CanvasState.ts';
import type { WorkspaceLibrarySnapshot } from '../../fennick/library/WorkspaceLibraryController.ts';
import type { WorkspaceGateway } from '../../fennick/gateway/types.ts';
import { inertWorkspaceGateway } from '../../fennick/gateway/inert.ts';
import type { FeedState } from '../../strell/FeedState.ts';
import type { FeedSnapshot } from '../../strell/feedPosts.ts';
import { inert_feed_state } from '../../strell/createFeed.ts';
import type { WorkspaceAppController } from './areaControllers.ts';

const WORKSPACE = new StateKey('workspace');
const CANVAS = new StateKey('canvas');
const STRELL = new StateKey('strell');

export interface AppControllerOptions {
  workspaceGateway?: WorkspaceGateway;
  feed?: FeedState;
}

/** The three-state controller of the workspace library, canvas and feed. */
export class AppController implements WorkspaceAppController {
  readonly #director = new SectionDirector();
  readonly #workspace = this.#director.register<WorkspaceLibrarySnapshot>(WORKSPACE);
  readonly #canvas = this.#director.register<CanvasSnapshot>(CANVAS);
  readonly #strell = this.#director.register<FeedSnapshot>(STRELL);
  readonly knowledge: KnowledgeEditor;
  readonly canvas: CanvasController;
  readonly feed: FeedState;
  readonly #states: {
    workspace: SectionState<WorkspaceLibrarySnapshot>;
    canvas: CanvasState;
  };
  #started = false;

  constructor(options: AppControllerOptions = {}) {
    this.knowledge = new KnowledgeEditor(options.workspaceGateway ?? inertWorkspaceGateway('web'));
    this.feed = options.feed ?? inert_feed_state();
    this.#states = {
      workspace: this.knowledge.library,
      canvas: new CanvasState(),
    };
    this.canvas = new CanvasController(this.knowledge, this.#states.canvas);
    // Placed panels show their objects' current titles and leave when their objects go.
    this.#workspace.subscribe(() => this.canvas.objectsChanged());
  }

  /** The manager of the "canvas" state, for the canvas views. */
  get canvasManager(): SectionManager<CanvasSnapshot> {
    return this.#canvas;
  }

  /** The manager of the "workspace" state, for views that follow the library's snapshots. */
  get workspaceManager(): SectionManager<WorkspaceLibrarySnapshot> {
    return this.#workspace;
  }

  settleWorkspaceWrites(): Promise<void> {
    return this.knowledge.settleWorkspaceWrites();
  }

  get started(): boolean {
    return this.#started;
  }

  get feedActive(): boolean {
    return this.#strell.current !== null;
  }

  get feedOwner(): string | null {
    return this.feed.cacheOwner;
  }

  /** The manager of the "strell" state, for the feed's views. */
  get strellManager(): SectionManager<FeedSnapshot> {
    return this.#strell;
  }

  start(): void {
    if (this.#started) return;
    this.#started = true;
    this.#workspace.change(this.#states.workspace);
    this.#canvas.change(this.#states.canvas);
    this.knowledge.start();
  }

  startStrell(): void {
    if (this.#started) this.#strell.change(this.feed);
  }

  stopStrell(): void {
    this.#strell.change(null);
  }

  configureCacheOwner(userId: string | null): void {
    this.feed.configureCacheOwner(userId);
  }

  stop(): void {
    this.stopStrell();
    this.feed.clearCache();
    if (this.#started) this.knowledge.stop();
    this.#canvas.change(null);
    this.#workspace.change(null);
    this.#started = false;
  }

  shutdown(): void {
    this.#director.shutdown();
    this.#started = false;
  }
}
