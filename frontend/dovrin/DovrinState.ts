// The node area's state: the user's nodes with their usage, kept fresh while the area is
// shown, and the one change the user has under way.
import { SectionState } from '../lib/state/index.ts';
import type { DovrinGateway } from './DovrinGateway.ts';
import { NodeRegistry } from './NodeRegistry.ts';
import { map_pooled } from './pooled.ts';
import type { NodePolicy, NodeRecord, NodeUsage } from './records.ts';
import { dovrin_error_text, remaining_ms, with_timeout } from './deadlines.ts';
import type { DiagnosticProgress } from './diagnostics.ts';
import { content_fits, supports_storage_move } from './moveRules.ts';
import type { MoveProgress } from './storageMove.ts';

export const REFRESH_PERIOD_MS = 60_000;
export const LIST_REUSE_MS = 15_000;
export const USAGE_REUSE_MS = 15_000;
export const REFRESH_DEADLINE_MS = 9_000;
export const LIST_TIMEOUT_MS = 5_000;
export const USAGE_TIMEOUT_MS = 3_500;
export const USAGE_READS_AT_ONCE = 4;

export const LIST_TIMED_OUT = 'Dovrin list refresh timed out.';
export const USAGE_TIMED_OUT = 'Dovrin usage refresh timed out.';
export const EMPTY_NAME = 'Dovrin name cannot be empty.';
export const MOVE_NODES_MISSING = 'Choose two existing Dovrin hosts.';
export const MOVE_VERSION = 'Install Dovrin 0.2.6 or newer on both devices before moving content.';
export const MOVE_OFFLINE = 'Keep both Dovrins online while moving their content.';
export const MOVE_POLICY = 'The source must allow downloads and the destination must allow uploads.';
export const MOVE_NO_SPACE = 'The destination Dovrin does not have enough space in both storage areas.';
export const SPLIT_OUT_OF_RANGE = 'The public allocation must be a whole number of bytes within the node’s limit.';

export const TELEMETRY_FIELDS = ['battery', 'memory', 'connection', 'latency', 'download', 'upload', 'read', 'write'] as const;
export type TelemetryField = (typeof TELEMETRY_FIELDS)[number];
export type TelemetryFieldState = 'loading' | 'ready' | 'error';

export type OperationType = 'delete' | 'rename' | 'clear' | 'clear-private' | 'move' | 'test' | 'policy' | 'spaces';

export type { MoveProgress };

export interface DovrinOperation {
  nodeId: string;
  type: OperationType;
  targetNodeId?: string;
  progress?: MoveProgress;
}

export interface TelemetryTest {
  fields: Record<TelemetryField, TelemetryFieldState>;
  nodeId: string;
}

export type DovrinPhase = 'idle' | 'loading' | 'ready';

export interface DovrinSnapshot {
  error: string | null;
  nodes: NodeRecord[];
  operation: DovrinOperation | null;
  phase: DovrinPhase;
  telemetryTest: TelemetryTest | null;
}

export type PolicyChange = Omit<NodePolicy, 'ownerOnly'>;

function first_snapshot(nodes: readonly NodeRecord[]): DovrinSnapshot {
  return { error: null, nodes: [...nodes], operation: null, phase: 'idle', telemetryTest: null };
}

function page_document(): Document | null {
  return typeof document === 'undefined' ? null : document;
}

function page_visible(): boolean {
  const page = page_document();
  return page === null || page.visibilityState === 'visible';
}

function with_usage(node: NodeRecord, usage: NodeUsage): NodeRecord {
  return { ...node, spaces: usage.spaces, usedBytes: usage.usedBytes };
}

export class DovrinState extends SectionState<DovrinSnapshot> {
  readonly gateway: DovrinGateway;
  readonly registry: NodeRegistry;
  #timer: ReturnType<typeof setInterval> | null = null;
  #pending: Promise<void> | null = null;
  #lastListAt: number | null = null;
  #refreshGeneration = 0;
  #sessionGeneration = 0;
  readonly #usageAt = new Map<string, number>();
  readonly #usageLoads = new Map<string, Promise<NodeUsage>>();
  #unsubscribe: (() => void) | null = null;
  #onVisibility: (() => void) | null = null;

  constructor(gateway: DovrinGateway, registry: NodeRegistry = new NodeRegistry()) {
    super(first_snapshot(registry.nodes));
    this.gateway = gateway;
    this.registry = registry;
  }

  override enter(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = this.registry.subscribe((nodes) => this.update((s) => ({ ...s, nodes: [...nodes] })));
    void this.refresh(false, false);
    if (this.#timer === null) {
      this.#timer = setInterval(() => {
        if (page_visible()) void this.refresh(true);
      }, REFRESH_PERIOD_MS);
    }
    const page = page_document();
    if (page && !this.#onVisibility) {
      this.#onVisibility = () => {
        if (page.visibilityState === 'visible') void this.refresh(true);
      };
      page.addEventListener('visibilitychange', this.#onVisibility);
    }
  }

  override exit(): void {
    this.#refreshGeneration += 1;
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
    this.#pending = null;
    this.#usageLoads.clear();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    if (this.#onVisibility) page_document()?.removeEventListener('visibilitychange', this.#onVisibility);
    this.#onVisibility = null;
  }

  reset(): void {
    this.#refreshGeneration += 1;
    this.#sessionGeneration += 1;
    this.#pending = null;
    this.#lastListAt = null;
    this.#usageAt.clear();
    this.#usageLoads.clear();
    this.registry.reset();
    this.publish(first_snapshot([]));
  }

  /** The session generation: raised by every sign-out, so late answers can tell. */
  get session(): number {
    return this.#sessionGeneration;
  }

  refresh(quiet = false, forceUsage = true): Promise<void> {
    if (this.#pending) return this.#pending;
    if (!quiet && !forceUsage && this.snapshot.phase === 'ready' && this.#listIsFresh()) return Promise.resolve();
    const generation = ++this.#refreshGeneration;
    const run = this.#runRefresh(generation, quiet, forceUsage).finally(() => {
      if (this.#pending === run) this.#pending = null;
    });
    this.#pending = run;
    return run;
  }

  #listIsFresh(): boolean {
    return this.#lastListAt !== null && Date.now() - this.#lastListAt < LIST_REUSE_MS;
  }

  async #runRefresh(generation: number, quiet: boolean, forceUsage: boolean): Promise<void> {
    try {
      if (!quiet) this.update((s) => ({ ...s, error: null, phase: 'loading' }));
      const deadline = Date.now() + REFRESH_DEADLINE_MS;
      const listed = await with_timeout(
        this.gateway.listNodes(),
        Math.min(LIST_TIMEOUT_MS, remaining_ms(deadline)),
        LIST_TIMED_OUT,
      );
      if (generation !== this.#refreshGeneration) return;
      this.#lastListAt = Date.now();
      const nodes = quiet
        ? listed
        : await map_pooled(listed, USAGE_READS_AT_ONCE, (node) => this.#withFreshUsage(node, forceUsage, deadline));
      if (generation !== this.#refreshGeneration) return;
      this.registry.replace(nodes);
      this.update((s) => ({ ...s, error: null, nodes: [...this.registry.nodes], phase: 'ready' }));
    } catch (failure) {
      if (generation !== this.#refreshGeneration) return;
      this.update((s) => ({ ...s, error: dovrin_error_text(failure), phase: 'ready' }));
    }
  }

  async #withFreshUsage(node: NodeRecord, force: boolean, deadline: number): Promise<NodeRecord> {
    const loadedAt = this.#usageAt.get(node.id);
    if (!force && loadedAt !== undefined && Date.now() - loadedAt < USAGE_REUSE_MS) return node;
    try {
      const usage = await this.loadUsage(node.id, Math.min(USAGE_TIMEOUT_MS, remaining_ms(deadline)));
      this.#usageAt.set(node.id, Date.now());
      return with_usage(node, usage);
    } catch {
      return node;
    }
  }

  /** One read per node at a time; each caller waits only its own time. */
  loadUsage(nodeId: string, timeout: number): Promise<NodeUsage> {
    let load = this.#usageLoads.get(nodeId);
    if (!load) {
      const started = this.gateway.refreshUsage(nodeId);
      load = started;
      const forget = () => {
        if (this.#usageLoads.get(nodeId) === started) this.#usageLoads.delete(nodeId);
      };
      started.then(forget, forget);
      this.#usageLoads.set(nodeId, started);
    }
    return with_timeout(load, timeout, USAGE_TIMED_OUT);
  }

  /** For the feed and messaging after they changed what a node stores; failures stay quiet. */
  readonly refreshNodeUsage = async (nodeId: string): Promise<void> => {
    const session = this.#sessionGeneration;
    try {
      const usage = await this.loadUsage(nodeId, USAGE_TIMEOUT_MS);
      if (session !== this.#sessionGeneration) return;
      this.#usageAt.set(nodeId, Date.now());
      this.registry.update(nodeId, (node) => with_usage(node, usage));
    } catch {
      // The node keeps its last figures; the next refresh reads them again.
    }
  };

  /**
   * The shared shape of every change: refused while another runs, nothing changed before
   * the answer, and an answer that arrives after a sign-out dropped.
   */
  async #change<T>(
    nodeId: string,
    type: OperationType,
    call: () => Promise<T>,
    apply: (result: T) => void,
  ): Promise<boolean> {
    const session = this.#sessionGeneration;
    this.update((s) => ({ ...s, error: null, operation: { nodeId, type } }));
    try {
      const result = await call();
      if (session !== this.#sessionGeneration) return true;
      apply(result);
      this.update((s) => ({ ...s, error: null, nodes: [...this.registry.nodes], operation: null }));
      return true;
    } catch (failure) {
      if (session === this.#sessionGeneration) {
        this.update((s) => ({ ...s, error: dovrin_error_text(failure), operation: null }));
      }
      return false;
    }
  }

  get busy(): boolean {
    return this.snapshot.operation !== null;
  }

  async deleteNode(nodeId: string): Promise<boolean> {
    if (this.busy) return false;
    return this.#change(nodeId, 'delete', () => this.gateway.deleteNode(nodeId), () => this.registry.remove(nodeId));
  }

  async renameNode(nodeId: string, name: string): Promise<boolean> {
    if (this.busy) return false;
    const trimmed = name.trim();
    if (trimmed === '') {
      this.update((s) => ({ ...s, error: EMPTY_NAME }));
      return false;
    }
    return this.#change(
      nodeId,
      'rename',
      () => this.gateway.renameNode(nodeId, trimmed),
      (deviceName) => this.registry.update(nodeId, (node) => ({ ...node, deviceName })),
    );
  }

  async clearStorage(nodeId: string): Promise<boolean> {
    if (this.busy) return false;
    return this.#change(
      nodeId,
      'clear',
      () => this.gateway.clearStorage(nodeId),
      () =>
        this.registry.update(nodeId, (node) => ({
          ...node,
          usedBytes: 0,
          spaces: {
            private: { ...node.spaces.private, usedBytes: 0 },
            public: { ...node.spaces.public, usedBytes: 0 },
          },
        })),
    );
  }

  async clearPrivateStorage(nodeId: string): Promise<boolean> {
    if (this.busy) return false;
    return this.#change(
      nodeId,
      'clear-private',
      () => this.gateway.clearPrivateStorage(nodeId),
      () =>
        this.registry.update(nodeId, (node) => ({
          ...node,
          usedBytes: node.spaces.public.usedBytes,
          spaces: { ...node.spaces, private: { ...node.spaces.private, usedBytes: 0 } },
        })),
    );
  }

  async updatePolicy(nodeId: string, policy: PolicyChange): Promise<boolean> {
    if (this.busy) return false;
    // The owner-only flag belongs to the host; the page never sends it.
    const sent = {
      allowDownloads: policy.allowDownloads,
      allowUploads: policy.allowUploads,
      chargingOnly: policy.chargingOnly,
      wifiOnly: policy.wifiOnly,
    } as NodePolicy;
    return this.#change(
      nodeId,
      'policy',
      () => this.gateway.updatePolicy(nodeId, sent),
      (answered) => this.registry.update(nodeId, (node) => ({ ...node, policy: answered })),
    );
  }

  /**
   * Measures the node and stores the figures. Each group's figures reach the node as soon as
   * they arrive, so a test that fails in one group still shows the others.
   */
  async requestQuickTest(nodeId: string): Promise<boolean> {
    if (this.busy) return false;
    const session = this.#sessionGeneration;
    const fields = (value: TelemetryFieldState) =>
      Object.fromEntries(TELEMETRY_FIELDS.map((field) => [field, value])) as Record<TelemetryField, TelemetryFieldState>;
    this.update((s) => ({
      ...s,
      error: null,
      operation: { nodeId, type: 'test' },
      telemetryTest: { fields: fields('loading'), nodeId },
    }));
    const onProgress = (progress: DiagnosticProgress) => {
      if (session !== this.#sessionGeneration) return;
      if ('metrics' in progress) {
        this.registry.update(nodeId, (node) => ({ ...node, metrics: { ...node.metrics, ...progress.metrics } }));
      }
      const test = this.snapshot.telemetryTest;
      if (!test || test.nodeId !== nodeId) return;
      const next = { ...test.fields };
      for (const field of progress.fields) next[field] = 'error' in progress ? 'error' : 'ready';
      this.update((s) => ({ ...s, nodes: [...this.registry.nodes], telemetryTest: { fields: next, nodeId } }));
    };
    try {
      const answer = await this.gateway.requestQuickTest(nodeId, onProgress);
      if (session !== this.#sessionGeneration) return true;
      const { completedAt, ...figures } = answer;
      this.registry.update(nodeId, (node) => ({
        ...node,
        diagnostics: { completedAt, requestedAt: completedAt, running: false },
        metrics: { ...node.metrics, ...figures },
      }));
      this.update((s) => ({
        ...s,
        error: null,
        nodes: [...this.registry.nodes],
        operation: null,
        telemetryTest: s.telemetryTest?.nodeId === nodeId ? { fields: fields('ready'), nodeId } : s.telemetryTest,
      }));
      return true;
    } catch (failure) {
      if (session !== this.#sessionGeneration) return false;
      this.update((s) => {
        const test = s.telemetryTest;
        let telemetryTest = test;
        if (test && test.nodeId === nodeId) {
          const next = { ...test.fields };
          for (const field of TELEMETRY_FIELDS) if (next[field] !== 'ready' && next[field] !== 'error') next[field] = 'error';
          telemetryTest = { fields: next, nodeId };
        }
        return { ...s, error: dovrin_error_text(failure), operation: null, telemetryTest };
      });
      return false;
    }
  }

  /**
   * Splits the node's limit: the public part as asked, the rest private. Only whole bytes
   * within the limit go out; a fraction or a negative part would be refused by the desktop's
   * decoder with a text no user can act on.
   */
  async updateSpaces(nodeId: string, publicQuotaBytes: number): Promise<boolean> {
    if (this.busy) return false;
    const node = this.snapshot.nodes.find((entry) => entry.id === nodeId);
    if (!node) return false;
    if (!Number.isSafeInteger(publicQuotaBytes) || publicQuotaBytes < 0 || publicQuotaBytes > node.quotaBytes) {
      this.update((s) => ({ ...s, error: SPLIT_OUT_OF_RANGE }));
      return false;
    }
    const spaces = { privateQuotaBytes: node.quotaBytes - publicQuotaBytes, publicQuotaBytes };
    return this.#change(
      nodeId,
      'spaces',
      () => this.gateway.updateSpaces(nodeId, spaces),
      (answered) => this.registry.update(nodeId, (entry) => ({ ...entry, spaces: answered })),
    );
  }

  /** The checks a move must pass before anything is asked of the service, in this order. */
  #moveRefusal(source: NodeRecord | undefined, target: NodeRecord | undefined): string | null {
    if (!source || !target) return MOVE_NODES_MISSING;
    if (!supports_storage_move(source) || !supports_storage_move(target)) return MOVE_VERSION;
    if (!source.online || !target.online) return MOVE_OFFLINE;
    if (!source.policy.allowDownloads || !target.policy.allowUploads) return MOVE_POLICY;
    // Free room never counts below zero, so an over-full space the source does not use
    // cannot refuse the move.
    if (!content_fits(source, target)) return MOVE_NO_SPACE;
    return null;
  }

  /** Moves everything the source holds to the target; true once the source let go of it. */
  async moveStorage(sourceId: string, targetId: string): Promise<boolean> {
    if (this.busy || sourceId === targetId) return false;
    const find = (id: string) => this.snapshot.nodes.find((node) => node.id === id);
    const refusal = this.#moveRefusal(find(sourceId), find(targetId));
    if (refusal !== null) {
      this.update((s) => ({ ...s, error: refusal }));
      return false;
    }
    const session = this.#sessionGeneration;
    this.update((s) => ({ ...s, error: null, operation: { nodeId: sourceId, targetNodeId: targetId, type: 'move' } }));
    const onProgress = (progress: MoveProgress) => {
      if (session !== this.#sessionGeneration || this.snapshot.operation?.type !== 'move') return;
      this.update((s) => (s.operation ? { ...s, operation: { ...s.operation, progress } } : s));
    };
    try {
      await this.gateway.moveStorage(sourceId, targetId, onProgress);
    } catch (failure) {
      if (session === this.#sessionGeneration) {
        this.update((s) => ({ ...s, error: dovrin_error_text(failure), operation: null }));
      }
      return false;
    }
    if (session === this.#sessionGeneration) {
      await Promise.all([this.refreshNodeUsage(sourceId), this.refreshNodeUsage(targetId)]);
      if (session === this.#sessionGeneration) {
        this.update((s) => ({ ...s, error: null, nodes: [...this.registry.nodes], operation: null }));
      }
    }
    return true;
  }
}
