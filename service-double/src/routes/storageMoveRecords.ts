// The node side of a storage move beyond the file uploads: records read from the source
// (GET), written to the target (POST) and removed from either (DELETE) under
// /v1/storage/move/{space}/{kind}/{key}. Every request must name a move that is open between
// this node and the other one; a key the node does not hold answers 404.
import type { IncomingMessage } from 'node:http';
import type { DoubleState } from '../state.ts';
import type { ItemKind, ItemSpace, NodeHost } from './nodeHosts.ts';
import { nodeState } from './nodes.ts';
import { releasePublicItem } from './publicPool.ts';

type Send = (status: number, json?: unknown, headers?: Record<string, string>) => void;

const RECORD_PATH = /^\/v1\/storage\/move\/(private|public)\/([^/]+)\/([^/]+)$/;

/** The record a source hands out: the item's description and its bytes as base64. */
export function moveRecord(host: NodeHost, space: ItemSpace, key: string): Record<string, unknown> | undefined {
  const item = host.items[space].get(key);
  if (!item) return undefined;
  return {
    kind: item.kind,
    storageKey: item.storageKey,
    name: item.name,
    owner: item.owner,
    createdAt: item.createdAt,
    mimeType: item.mimeType,
    preview: item.preview,
    deletable: item.deletable,
    data: item.bytes.toString('base64'),
  };
}

export function handleStorageMoveRecord(
  state: DoubleState,
  host: NodeHost,
  req: IncomingMessage,
  method: string,
  path: string,
  body: Buffer,
  send: Send,
  syncUsage: () => void,
): boolean {
  const m = RECORD_PATH.exec(path);
  if (!m || (method !== 'GET' && method !== 'POST' && method !== 'DELETE')) return false;
  const space = m[1] as ItemSpace;
  const kind = decodeURIComponent(m[2]!) as ItemKind;
  const key = decodeURIComponent(m[3]!);
  const move = nodeState(state).moves.get(String(req.headers['x-quorlen-storage-move'] ?? ''));
  const role = move?.sourceNodeId === host.nodeId ? 'source' : move?.targetNodeId === host.nodeId ? 'target' : null;
  if (!move || role === null) {
    send(409, { error: 'Storage move is not open on this Dovrin.' });
    return true;
  }
  if (method === 'GET') {
    const record = role === 'source' ? moveRecord(host, space, key) : undefined;
    if (!record || record.kind !== kind) send(404, { error: 'Storage item not found.' });
    else send(200, record);
    return true;
  }
  if (method === 'POST') {
    if (role !== 'target') {
      send(409, { error: 'This Dovrin is not the destination of the move.' });
      return true;
    }
    let record: Record<string, unknown>;
    try {
      record = JSON.parse(body.toString('utf8')) as Record<string, unknown>;
    } catch {
      send(400, { error: 'The record is not JSON.' });
      return true;
    }
    host.add(space, {
      storageKey: key,
      id: key,
      kind,
      name: typeof record.name === 'string' ? record.name : key,
      owner: typeof record.owner === 'string' ? record.owner : 'owner',
      createdAt: typeof record.createdAt === 'number' ? record.createdAt : Date.now(),
      mimeType: typeof record.mimeType === 'string' ? record.mimeType : null,
      preview: typeof record.preview === 'string' ? record.preview : null,
      bytes: typeof record.data === 'string' ? Buffer.from(record.data, 'base64') : Buffer.alloc(0),
    });
    syncUsage();
    send(201, { ok: true });
    return true;
  }
  const item = host.items[space].get(key);
  if (!item || item.kind !== kind) {
    send(404, { error: 'Storage item not found.' });
    return true;
  }
  host.items[space].delete(key);
  if (space === 'public') releasePublicItem(state, host.nodeId, key);
  syncUsage();
  send(200, { ok: true });
  return true;
}
