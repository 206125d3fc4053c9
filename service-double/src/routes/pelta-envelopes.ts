// Pelta on the double's node hosts: message envelopes in both spaces, kept as the node's
// "pelta-envelope" items, and the public space's uploads taken only under an open public
// reservation for that node. The node stores what it is given: an envelope of the wrong
// shape is kept as sent, so tests can see the client refuse it.
import type { IncomingMessage } from 'node:http';
import type { DoubleState } from '../state.ts';
import type { ItemSpace, NodeHost } from './nodeHosts.ts';
import { strellState } from './strell.ts';

type Send = (status: number, json?: unknown, headers?: Record<string, string>) => void;

const ENVELOPES = /^\/v1\/(pelta|spaces\/public\/pelta)\/envelopes(?:\/([^/]+))?$/;

function openReservation(state: DoubleState, host: NodeHost, req: IncomingMessage): boolean {
  const id = req.headers['x-tessavine-public-reservation'];
  if (typeof id !== 'string') return false;
  const strell = strellState(state);
  strell.expire();
  const reservation = strell.reservations.get(id);
  return reservation !== undefined && reservation.nodeId === host.nodeId;
}

/** Answers the request when it is Pelta's; false leaves it to the node protocol. */
export function handlePeltaNodeRequest(
  state: DoubleState,
  host: NodeHost,
  req: IncomingMessage,
  method: string,
  path: string,
  body: Buffer,
  send: Send,
): boolean {
  if (method === 'POST' && path === '/v1/spaces/public/files' && !openReservation(state, host, req)) {
    send(403, { error: 'A public storage reservation is required.' });
    return true;
  }
  const m = ENVELOPES.exec(path);
  if (!m) return false;
  const space: ItemSpace = m[1] === 'pelta' ? 'private' : 'public';
  const id = m[2] === undefined ? undefined : decodeURIComponent(m[2]);
  if (method === 'POST' && id === undefined) {
    if (space === 'public' && !openReservation(state, host, req)) {
      send(403, { error: 'A public storage reservation is required.' });
      return true;
    }
    let envelope: unknown;
    try {
      envelope = JSON.parse(body.toString('utf8'));
    } catch {
      send(400, { error: 'The envelope is not JSON.' });
      return true;
    }
    const key = (envelope as { id?: unknown } | null)?.id;
    if (typeof key !== 'string' || key === '') {
      send(400, { error: 'The envelope has no identifier.' });
      return true;
    }
    storeEnvelope(host, space, key, envelope);
    send(201, { id: key });
    return true;
  }
  if (id === undefined) return false;
  const item = host.items[space].get(id);
  const found = item?.kind === 'pelta-envelope' ? item : undefined;
  if (method === 'GET') {
    if (!found) send(404, { error: 'Envelope not found.' });
    else send(200, { envelope: JSON.parse(found.bytes.toString('utf8')) });
    return true;
  }
  if (method === 'DELETE') {
    if (!found) send(404, { error: 'Envelope not found.' });
    else {
      host.items[space].delete(id);
      send(200, { ok: true });
    }
    return true;
  }
  return false;
}

/** An envelope as the node keeps it; tests also use it to plant one of any shape. */
export function storeEnvelope(host: NodeHost, space: ItemSpace, id: string, envelope: unknown): void {
  host.add(space, {
    storageKey: id,
    kind: 'pelta-envelope',
    name: id,
    mimeType: 'application/json',
    bytes: Buffer.from(JSON.stringify(envelope)),
  });
}
