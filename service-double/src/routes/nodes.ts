// Storage nodes at the service (/api/nodes) and the storage-node side of storage moves
// (/v1/storage/move/…): the double also plays the target node of a move upload, checking
// the access ticket it issued and keeping what it received.
import { randomBytes, randomUUID } from 'node:crypto';
import { error, jsonBody, ok, type DoubleRequest, type Reply, type Router } from '../router.ts';
import { isReply, type DoubleState, type DoubleUser } from '../state.ts';
import { nodeHosts } from './nodeHosts.ts';
import { strellState } from './strell.ts';

export interface NodeSpace {
  quotaBytes: number;
  usedBytes: number;
}

export interface DoubleNode {
  id: string;
  ownerId: string;
  deviceName: string;
  online: boolean;
  quotaBytes: number;
  policy: {
    allowDownloads: boolean;
    allowUploads: boolean;
    chargingOnly: boolean;
    ownerOnly: boolean;
    wifiOnly: boolean;
  };
  spaces: { private: NodeSpace; public: NodeSpace };
  quickTest: Record<string, unknown> | null;
  testRequestedAt: number | null;
  /** Unix seconds. */
  lastSeenAt: number;
  createdAt: number;
  protocol: string;
  localAddresses: string[];
  port: number | null;
  observedAddress: string | null;
  appVersion: string | null;
  androidSdk: number | null;
}

export interface StorageMove {
  id: string;
  sourceNodeId: string;
  targetNodeId: string;
  ownerId: string;
  completed: boolean;
}

export interface ReceivedUpload {
  nodeId: string;
  path: string;
  headers: Record<string, string>;
  body: Buffer;
}

interface Ticket {
  nodeId: string;
  userId: string;
  expiresAt: number;
}

export class NodeState {
  nodes = new Map<string, DoubleNode>();
  moves = new Map<string, StorageMove>();
  tickets = new Map<string, Ticket>();
  /** What the node side received through storage-move uploads, in arrival order. */
  uploads: ReceivedUpload[] = [];
  /** The node side's answer to the next uploads, when a test wants a refusal. */
  nodeReplies: Reply[] = [];
  /** How long new access tickets last; tests shorten it to see renewal. */
  ticketSeconds = 300;
  /** Access requests refused with this reply until the count runs out. */
  accessRefusal: { reply: Reply; times: number } | null = null;
  /** Other features' reasons to give a user access to a node they do not own. */
  accessGrants: Array<(userId: string, nodeId: string) => boolean> = [];

  add(owner: DoubleUser, init: Partial<Omit<DoubleNode, 'ownerId'>> = {}): DoubleNode {
    const quotaBytes = init.quotaBytes ?? 1_000_000;
    const node: DoubleNode = {
      id: init.id ?? randomUUID(),
      ownerId: owner.id,
      deviceName: init.deviceName ?? 'Desk node',
      online: init.online ?? true,
      quotaBytes,
      policy: init.policy ?? {
        allowDownloads: true,
        allowUploads: true,
        chargingOnly: false,
        ownerOnly: false,
        wifiOnly: false,
      },
      spaces: init.spaces ?? {
        private: { quotaBytes: quotaBytes / 2, usedBytes: 0 },
        public: { quotaBytes: quotaBytes / 2, usedBytes: 0 },
      },
      quickTest: init.quickTest ?? null,
      testRequestedAt: init.testRequestedAt ?? null,
      lastSeenAt: init.lastSeenAt ?? Math.floor(Date.now() / 1000),
      createdAt: init.createdAt ?? Math.floor(Date.now() / 1000) - 86_400,
      protocol: init.protocol ?? 'dovrin/1',
      localAddresses: init.localAddresses ?? ['192.168.1.20'],
      port: init.port === undefined ? 7420 : init.port,
      observedAddress: init.observedAddress === undefined ? '203.0.113.20' : init.observedAddress,
      appVersion: init.appVersion === undefined ? '0.2.6' : init.appVersion,
      androidSdk: init.androidSdk === undefined ? 34 : init.androidSdk,
    };
    this.nodes.set(node.id, node);
    return node;
  }

  ownedBy(user: DoubleUser): DoubleNode[] {
    return [...this.nodes.values()].filter((n) => n.ownerId === user.id);
  }
}

export function nodeState(state: DoubleState): NodeState {
  return state.feature('nodes', () => new NodeState());
}

/** Any of the four usual UUID text forms to the lower-case hyphenated one. */
export function canonicalUuid(text: string): string | undefined {
  let hex = text;
  if (/^urn:uuid:/.test(hex)) hex = hex.slice(9);
  else if (hex.startsWith('{') && hex.endsWith('}')) hex = hex.slice(1, -1);
  if (/^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/.test(hex))
    hex = hex.replaceAll('-', '');
  if (!/^[0-9a-fA-F]{32}$/.test(hex)) return undefined;
  const h = hex.toLowerCase();
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const METRIC_KEYS = [
  'batteryPercent',
  'charging',
  'memoryAvailableBytes',
  'memoryTotalBytes',
  'networkType',
  'networkMetered',
  'coordinatorLatencyMs',
  'networkDownBps',
  'networkUpBps',
  'diskReadBps',
  'diskWriteBps',
  'storageAvailableBytes',
] as const;

/** A node as the service lists it. */
export function nodeRecord(node: DoubleNode): Record<string, unknown> {
  const metrics: Record<string, unknown> = { appVersion: node.appVersion, androidSdk: node.androidSdk };
  for (const key of METRIC_KEYS) metrics[key] = node.quickTest?.[key] ?? null;
  const completedAt = node.quickTest?.completedAt;
  return {
    id: node.id,
    deviceName: node.deviceName,
    online: node.online,
    lastSeenAt: node.lastSeenAt,
    createdAt: node.createdAt,
    quotaBytes: node.quotaBytes,
    usedBytes: node.spaces.private.usedBytes + node.spaces.public.usedBytes,
    spaces: node.spaces,
    policy: node.policy,
    metrics,
    protocol: node.protocol,
    localAddresses: node.localAddresses,
    port: node.port,
    observedAddress: node.observedAddress,
    diagnostics: {
      completedAt: typeof completedAt === 'number' ? completedAt : null,
      requestedAt: node.testRequestedAt,
      running: false,
    },
  };
}

const QUICK_TEST_KEYS = [
  'batteryPercent',
  'charging',
  'completedAt',
  'coordinatorLatencyMs',
  'diskReadBps',
  'diskWriteBps',
  'memoryAvailableBytes',
  'memoryTotalBytes',
  'networkDownBps',
  'networkMetered',
  'networkType',
  'networkUpBps',
  'storageAvailableBytes',
] as const;

export function registerNodeRoutes(router: Router, state: DoubleState): void {
  const nodes = nodeState(state);

  /** The signed-in user's node named in the path, or the reply to send. */
  const ownNode = (req: DoubleRequest, id: string): { user: DoubleUser; node: DoubleNode } | Reply => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const node = nodes.nodes.get(id);
    if (!node || node.ownerId !== user.id) return error(404, 'Dovrin not found.');
    return { user, node };
  };

  router.add('GET', '/api/nodes', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({ nodes: nodes.ownedBy(user).map(nodeRecord) });
  });

  // Access is issued for the user's own nodes and for the feed's public nodes.
  router.add('POST', '/api/nodes/:id/access', (req, { id }) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const node = nodes.nodes.get(id);
    const reachable =
      node &&
      (node.ownerId === user.id ||
        strellState(state).feedNodeIds.includes(node.id) ||
        nodes.accessGrants.some((grant) => grant(user.id, node.id)));
    if (!node || !reachable) return error(404, 'Dovrin not found.');
    if (nodes.accessRefusal && nodes.accessRefusal.times > 0) {
      nodes.accessRefusal.times -= 1;
      return nodes.accessRefusal.reply;
    }
    const ticket = randomBytes(32).toString('base64url');
    const expiresAt = Math.floor(Date.now() / 1000) + nodes.ticketSeconds;
    nodes.tickets.set(ticket, { nodeId: node.id, userId: user.id, expiresAt });
    const host = nodeHosts(state).hosts.get(node.id);
    const port = (state.server?.address() as { port: number } | null)?.port ?? 0;
    return ok({
      ticket,
      expiresAt,
      candidates: host
        ? host.candidates()
        : [{ kind: 'lan', address: '127.0.0.1', port, origin: `https://127.0.0.1:${port}` }],
      node: { id: node.id, deviceName: node.deviceName },
    });
  });

  router.add('DELETE', '/api/nodes/:id', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    nodes.nodes.delete(found.node.id);
    return ok({ ok: true });
  });

  router.add('PATCH', '/api/nodes/:id/name', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const body = jsonBody<{ name?: unknown }>(req);
    if (typeof body?.name !== 'string') return error(400, 'Dovrin name is required.');
    const name = body.name.trim();
    if (name === '') return error(400, 'Dovrin name cannot be empty.');
    if ([...name].length > 80) return error(400, 'Dovrin name is too long.');
    found.node.deviceName = name;
    return ok({ deviceName: name });
  });

  router.add('PATCH', '/api/nodes/:id', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const body = jsonBody<Record<string, unknown>>(req);
    const keys = ['allowDownloads', 'allowUploads', 'chargingOnly', 'wifiOnly'] as const;
    if (!body || keys.some((k) => typeof body[k] !== 'boolean')) return error(400, 'Dovrin policy is invalid.');
    for (const k of keys) found.node.policy[k] = body[k] as boolean;
    return ok({ policy: found.node.policy });
  });

  router.add('PATCH', '/api/nodes/:id/spaces', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const body = jsonBody<{ privateQuotaBytes?: unknown; publicQuotaBytes?: unknown }>(req);
    const priv = body?.privateQuotaBytes;
    const pub = body?.publicQuotaBytes;
    if (typeof priv !== 'number' || typeof pub !== 'number') return error(400, 'Dovrin quotas are invalid.');
    if (priv + pub !== found.node.quotaBytes) return error(400, 'Dovrin quotas must add up to the node total.');
    found.node.spaces.private.quotaBytes = priv;
    found.node.spaces.public.quotaBytes = pub;
    return ok({ spaces: found.node.spaces });
  });

  router.add('POST', '/api/nodes/:id/test', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    found.node.testRequestedAt = Date.now();
    return ok({ requestedAt: found.node.testRequestedAt });
  });

  router.add('PATCH', '/api/nodes/:id/test', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const body = jsonBody<Record<string, unknown>>(req);
    if (!body || typeof body.networkType !== 'string') return error(400, 'Quick test result is invalid.');
    const stored: Record<string, unknown> = {};
    // All thirteen keys are kept, a missing figure as null, as the service stores a test.
    for (const k of QUICK_TEST_KEYS) stored[k] = body[k] ?? null;
    found.node.quickTest = stored;
    return ok(stored);
  });

  router.add('POST', '/api/nodes/:id/storage-moves', (req, { id }) => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const body = jsonBody<{ targetNodeId?: unknown }>(req);
    const targetId = typeof body?.targetNodeId === 'string' ? canonicalUuid(body.targetNodeId) : undefined;
    const target = targetId ? nodes.nodes.get(targetId) : undefined;
    if (!target || target.ownerId !== found.user.id) return error(404, 'Target Dovrin not found.');
    if (target.id === found.node.id) return error(400, 'The source and target Dovrins must be different.');
    const move: StorageMove = {
      id: randomUUID(),
      sourceNodeId: found.node.id,
      targetNodeId: target.id,
      ownerId: found.user.id,
      completed: false,
    };
    nodes.moves.set(move.id, move);
    return ok({ moveId: move.id, sourceNodeId: move.sourceNodeId, targetNodeId: move.targetNodeId });
  });

  const ownMove = (req: DoubleRequest, id: string, moveId: string): StorageMove | Reply => {
    const found = ownNode(req, id);
    if (isReply(found)) return found;
    const move = nodes.moves.get(moveId);
    if (!move || move.sourceNodeId !== found.node.id) return error(404, 'Storage move not found.');
    return move;
  };

  router.add('POST', '/api/nodes/:id/storage-moves/:moveId/complete', (req, { id, moveId }) => {
    const move = ownMove(req, id, moveId);
    if (isReply(move)) return move;
    if (move.completed) return ok({ ok: false });
    move.completed = true;
    return ok({ ok: true });
  });

  router.add('DELETE', '/api/nodes/:id/storage-moves/:moveId', (req, { id, moveId }) => {
    const move = ownMove(req, id, moveId);
    if (isReply(move)) return move;
    nodes.moves.delete(move.id);
    return ok({ ok: true });
  });

  // The node side: a PUT of one storage-move body, authorized by an access ticket.
  const receive = (req: DoubleRequest): Reply => {
    const auth = req.headers['authorization'] ?? '';
    const ticket = auth.startsWith('Bearer ') ? nodes.tickets.get(auth.slice(7)) : undefined;
    if (!ticket || ticket.expiresAt * 1000 <= Date.now()) return error(401, 'Dovrin access ticket expired.');
    const move = nodes.moves.get(req.headers['x-quorlen-storage-move'] ?? '');
    if (!move || move.targetNodeId !== ticket.nodeId) return error(409, 'Storage move is not open on this Dovrin.');
    if (Number(req.headers['x-quorlen-chunk-length']) !== req.body.length)
      return error(400, 'Chunk length does not match the body.');
    const scripted = nodes.nodeReplies.shift();
    if (scripted) return scripted;
    nodes.uploads.push({ nodeId: ticket.nodeId, path: req.pathOnly, headers: req.headers, body: req.body });
    return ok({ stored: req.body.length }, 201);
  };
  router.add('PUT', '/v1/storage/move/', receive);
  let pattern = '/v1/storage/move';
  for (let depth = 1; depth <= 6; depth += 1) {
    pattern += `/:s${depth}`;
    router.add('PUT', pattern, receive);
  }
}
