import { beforeEach, describe, expect, it } from 'vitest';
import { FakeGateway, FakeNodes, FakePublicStorage, delivery, textMessage } from './fakes.ts';
import { messagePreview, messageSize } from './preview.ts';
import { DOWNLOAD_SIZE_TEXT, NO_PUBLIC_NODE_TEXT, PUBLIC_LIMIT_TEXT, PeltaTransport, downloadTimeout, type SendRequest } from './transport.ts';
import { INVALID_ENVELOPE } from './envelope.ts';
import type { MessageStatus, OutgoingFile } from './types.ts';

const bob = { id: 'user-bob', username: 'Bob' };

function file(name: string, text: string, mimeType = 'text/plain'): OutgoingFile {
  const blob = new Blob([text], { type: mimeType });
  return { blob, mimeType, name, size: blob.size };
}

describe('preview and size', () => {
  it.each([
    { body: '  hello \n\t world  ', files: [], preview: 'hello world' },
    { body: '   ', files: [{ name: 'a.png' }], preview: 'File: a.png' },
    { body: '', files: [{ name: 'a' }, { name: 'b' }, { name: 'c' }], preview: '3 files' },
    { body: 'x'.repeat(200), files: [], preview: 'x'.repeat(160) },
    { body: 'note', files: [{ name: 'a' }], preview: 'note' },
  ])('preview of "$body" with $files.length files is "$preview"', ({ body, files, preview }) => {
    expect(messagePreview(body, files)).toBe(preview);
  });

  it.each([
    { body: '', sizes: [], size: 1 },
    { body: 'é', sizes: [], size: 2 },
    { body: 'ab', sizes: [10, 0], size: 12 },
    { body: '', sizes: [0], size: 1 },
  ])('a message of "$body" and files $sizes counts $size bytes', ({ body, sizes, size }) => {
    expect(messageSize(body, sizes.map((s) => ({ size: s })))).toBe(size);
  });

  it.each([
    [0, 60_000],
    [64_000 * 60, 60_000],
    [64_000 * 60 + 1, 61_000],
    [64_000 * 100, 100_000],
  ])('a download of %i bytes may take %i ms', (size, ms) => expect(downloadTimeout(size)).toBe(ms));
});

describe('PeltaTransport.send', () => {
  let api: FakeGateway;
  let nodes: FakeNodes;
  let pub: FakePublicStorage;
  let transport: PeltaTransport;
  const request = (init: Partial<SendRequest> = {}): SendRequest => ({
    messageId: 'msg-1',
    ownerId: 'user-ann',
    recipient: bob,
    destination: 'public',
    text: 'hi there',
    files: [],
    onProgress: () => {},
    ...init,
  });

  beforeEach(() => {
    api = new FakeGateway();
    nodes = new FakeNodes();
    pub = new FakePublicStorage();
    transport = new PeltaTransport(api, nodes, pub);
  });

  it('stores envelope and files on a private node, then registers the delivery', async () => {
    const progress: unknown[] = [];
    const sent = await transport.send(request({ destination: 'node-a', files: [file('a.txt', 'abc')], onProgress: (p) => progress.push(p) }));
    const node = nodes.node('node-a');
    const envelope = node.envelopes.get('msg-1') as { attachments: { id: string }[]; recipient: string };
    expect(envelope).toMatchObject({ body: 'hi there', id: 'msg-1', recipient: 'bob', attachments: [{ mimeType: 'text/plain', name: 'a.txt', size: 3 }] });
    expect(node.files.has(envelope.attachments[0]!.id)).toBe(true);
    expect(node.requests.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /files', 'POST /v1/pelta/envelopes']);
    expect(api.callsOf('createDelivery')).toEqual([[{ id: 'msg-1', nodeId: 'node-a', preview: 'hi there', recipientUsername: 'Bob', sizeBytes: 11, storage: 'private' }]]);
    expect(sent).toMatchObject({ nodeId: 'node-a', space: 'private', message: { status: 'queued', conversationId: 'user-bob', senderId: 'user-ann' } });
    expect(progress.at(-1)).toBeNull();
    expect(progress[0]).toEqual({ name: 'a.txt', totalBytes: 3, uploadedBytes: 0 });
  });

  it('refuses a public message over the shared limit before touching a node', async () => {
    pub.status = { limitBytes: 10, usedBytes: 5, reservedBytes: 4, nodeCandidates: [{ nodeId: 'p1', availableBytes: 100 }] };
    await expect(transport.send(request({ text: 'xy' }))).rejects.toThrow(PUBLIC_LIMIT_TEXT);
    expect(nodes.opens).toEqual([]);
  });

  it('fails without a candidate that has room', async () => {
    pub.status.nodeCandidates = [{ nodeId: 'p1', availableBytes: 3 }];
    await expect(transport.send(request())).rejects.toThrow(NO_PUBLIC_NODE_TEXT);
  });

  it('moves on to the next public candidate and reopens the failed one on its next use', async () => {
    pub.status.nodeCandidates = ['p1', 'p2', 'p3'].map((nodeId) => ({ nodeId, availableBytes: 1_000 }));
    nodes.node('p1').refuseUploads = true;
    const sent = await transport.send(request({ files: [file('a', 'a')] }));
    expect(sent.nodeId).toBe('p2');
    expect(pub.calls).toEqual(['reserve p1 9', 'cancel res-1', 'reserve p2 9', 'commit res-2 msg-1']);
    expect(nodes.node('p2').requests.every((r) => r.headers['x-tessavine-public-reservation'] === 'res-2')).toBe(true);
    nodes.node('p1').refuseUploads = false;
    await transport.send(request({ messageId: 'msg-2' }));
    expect(nodes.opens.filter((n) => n === 'p1')).toHaveLength(2);
    expect(nodes.opens.filter((n) => n === 'p2')).toHaveLength(1);
  });

  it('cleans up envelope, files and the committed claim when the delivery cannot be registered', async () => {
    pub.status.nodeCandidates = [{ nodeId: 'p1', availableBytes: 1_000 }];
    api.failures.set('createDelivery', new Error('The Quorlen service could not be reached.'));
    const progress: unknown[] = [];
    await expect(transport.send(request({ files: [file('a', 'a'), file('b', 'b')], onProgress: (p) => progress.push(p) }))).rejects.toThrow(
      'The Quorlen service could not be reached.',
    );
    const node = nodes.node('p1');
    expect(node.envelopes.size).toBe(0);
    expect(node.files.size).toBe(0);
    const deletes = node.requests.filter((r) => r.method === 'DELETE');
    expect(deletes.map((r) => r.path)).toEqual([
      '/v1/spaces/public/pelta/envelopes/msg-1',
      expect.stringMatching(/^\/v1\/spaces\/public\/files\//),
      expect.stringMatching(/^\/v1\/spaces\/public\/files\//),
    ]);
    expect(deletes.slice(1).every((r) => r.headers['tus-resumable'] === '1.0.0' && r.headers['x-tessavine-public-reservation'] === 'res-1')).toBe(true);
    expect(pub.calls).toEqual(['reserve p1 10', 'commit res-1 msg-1', 'release p1 msg-1']);
    expect(progress.at(-1)).toBeNull();
  });

  it('passes the node failure on when the only private node is down', async () => {
    nodes.node('node-a').down = true;
    await expect(transport.send(request({ destination: 'node-a' }))).rejects.toThrow('Keep the host online');
    expect(api.callsOf('createDelivery')).toEqual([]);
  });
});

describe('PeltaTransport.prepare and hydrate', () => {
  let nodes: FakeNodes;
  let transport: PeltaTransport;
  const envelope = (init: Record<string, unknown> = {}) => ({ attachments: [], body: 'hello', id: 'm1', recipient: 'ann', ...init });

  beforeEach(() => {
    nodes = new FakeNodes();
    transport = new PeltaTransport(new FakeGateway(), nodes, new FakePublicStorage());
  });

  const withStatus = (status: MessageStatus) => textMessage({ id: 'm1', status });

  it.each([
    { name: 'envelope gone, local copy raised', stored: false, local: withStatus('queued'), status: 'read' as const, expected: { status: 'read', pending: false, replace: false } },
    { name: 'envelope gone, local copy kept higher', stored: false, local: withStatus('read'), status: 'delivered' as const, expected: { status: 'read', pending: false, replace: false } },
    { name: 'same content stays', stored: true, local: withStatus('delivered'), status: 'read' as const, expected: { status: 'read', pending: false, replace: false } },
    { name: 'changed text is taken', stored: true, local: textMessage({ id: 'm1', body: 'old', status: 'delivered' }), status: 'queued' as const, expected: { status: 'queued', pending: false, replace: true } },
    { name: 'new text message', stored: true, local: null, status: 'queued' as const, expected: { status: 'queued', pending: false, replace: true } },
  ])('$name', async ({ stored, local, status, expected }) => {
    if (stored) nodes.node('node-1').envelopes.set('m1', envelope());
    else nodes.node('node-1');
    const prepared = await transport.prepare('user-ann', delivery({ id: 'm1', status }), local);
    expect({ status: prepared.message.status, pending: prepared.pending !== null, replace: prepared.replaceLocal }).toEqual(expected);
  });

  it('fails on a missing envelope without a local copy', async () => {
    nodes.node('node-1');
    await expect(transport.prepare('user-ann', delivery({ id: 'm1' }), null)).rejects.toMatchObject({ status: 404 });
  });

  it('leaves a message with files pending, with empty typed blobs, keeping a local copy for now', async () => {
    nodes.node('node-1').envelopes.set('m1', envelope({ attachments: [{ id: 'f1', mimeType: 'image/png', name: 'p.png', size: 4 }] }));
    const fresh = await transport.prepare('user-ann', delivery({ id: 'm1' }), null);
    expect(fresh.replaceLocal).toBe(true);
    expect(fresh.pending!.attachments[0]!.blob).toMatchObject({ size: 0, type: 'image/png' });
    const local = textMessage({ id: 'm1', body: 'other', status: 'read' });
    const kept = await transport.prepare('user-ann', delivery({ id: 'm1', status: 'delivered' }), local);
    expect([kept.message.body, kept.message.status, kept.replaceLocal, kept.pending?.body]).toEqual(['other', 'read', false, 'hello']);
  });

  it('takes the conversation from the other participant', async () => {
    nodes.node('node-1').envelopes.set('m1', envelope());
    const own = await transport.prepare('user-bob', delivery({ id: 'm1' }), null);
    const theirs = await transport.prepare('user-ann', delivery({ id: 'm1' }), null);
    expect([own.message.conversationId, theirs.message.conversationId]).toEqual(['user-ann', 'user-bob']);
  });

  it.each([
    { name: 'a body that is not text', patch: { body: 5 } },
    { name: 'a body over 16,000 units', patch: { body: 'x'.repeat(16_001) } },
    { name: 'attachments that are not a list', patch: { attachments: {} } },
    { name: '13 attachments', patch: { attachments: Array.from({ length: 13 }, (_, i) => ({ id: `f${i}`, mimeType: 'a/b', name: 'n', size: 1 })) } },
    { name: 'a size that is text', patch: { attachments: [{ id: 'f', mimeType: 'a/b', name: 'n', size: '4' }] } },
    { name: 'a negative size', patch: { attachments: [{ id: 'f', mimeType: 'a/b', name: 'n', size: -1 }] } },
    { name: 'a fractional size', patch: { attachments: [{ id: 'f', mimeType: 'a/b', name: 'n', size: 1.5 }] } },
    { name: 'a name that is not text', patch: { attachments: [{ id: 'f', mimeType: 'a/b', name: null, size: 1 }] } },
  ])('refuses an envelope with $name', async ({ patch }) => {
    nodes.node('node-1').envelopes.set('m1', envelope(patch));
    await expect(transport.prepare('user-ann', delivery({ id: 'm1' }), null)).rejects.toThrow(INVALID_ENVELOPE);
  });

  it('accepts 16,000 units and 12 files exactly', async () => {
    const attachments = Array.from({ length: 12 }, (_, i) => ({ id: `f${i}`, mimeType: 'a/b', name: 'n', size: 0 }));
    nodes.node('node-1').envelopes.set('m1', envelope({ body: 'x'.repeat(16_000), attachments }));
    await expect(transport.prepare('user-ann', delivery({ id: 'm1' }), null)).resolves.toBeTruthy();
  });

  it('downloads every attachment, and fails a download of another length', async () => {
    const node = nodes.node('node-1');
    node.envelopes.set('m1', envelope({ attachments: [{ id: 'f1', mimeType: 'text/plain', name: 'a', size: 3 }] }));
    node.files.set('f1', new Blob(['abc']));
    const d = delivery({ id: 'm1' });
    const { pending } = await transport.prepare('user-ann', d, null);
    const full = await transport.hydrate(d, pending!);
    expect(await full.attachments[0]!.blob.text()).toBe('abc');
    expect(full.attachments[0]!.blob.type).toBe('text/plain');
    node.truncate = true;
    await expect(transport.hydrate(d, pending!)).rejects.toThrow(DOWNLOAD_SIZE_TEXT);
    node.truncate = false;
    node.files.set('f1', new Blob(['abcd']));
    await expect(transport.hydrate(d, pending!)).rejects.toThrow(DOWNLOAD_SIZE_TEXT);
  });
});

describe('PeltaTransport.discard', () => {
  it('removes the files of an evicted envelope, then the envelope, and confirms', async () => {
    const api = new FakeGateway();
    const nodes = new FakeNodes();
    const transport = new PeltaTransport(api, nodes, new FakePublicStorage());
    const node = nodes.node('n1');
    node.files.set('f1', new Blob(['a']));
    node.files.set('f2', new Blob(['b']));
    node.files.set('other', new Blob(['c']));
    node.envelopes.set('m1', { attachments: [{ id: 'f1', mimeType: 'a/b', name: 'a', size: 1 }, { id: 'f2', mimeType: 'a/b', name: 'b', size: 1 }], body: '', id: 'm1', recipient: 'bob' });
    nodes.node('down').down = true;
    nodes.node('gone');
    await transport.discard([
      { id: 'm1', nodeId: 'n1', storage: 'private' },
      { id: 'm2', nodeId: 'gone', storage: 'public' },
      { id: 'm3', nodeId: 'down', storage: 'private' },
    ]);
    expect([...node.files.keys()]).toEqual(['other']);
    expect(node.envelopes.size).toBe(0);
    expect(node.requests.filter((r) => r.method === 'DELETE').every((r) => r.path.includes('/envelopes/') || r.headers['tus-resumable'] === '1.0.0')).toBe(true);
    expect(api.callsOf('confirmCleanup')).toEqual([[['m1', 'm2']]]);
  });

  it('leaves an item for the next pass when a file cannot be deleted, counting a missing file as done', async () => {
    const api = new FakeGateway();
    const nodes = new FakeNodes();
    const transport = new PeltaTransport(api, nodes, new FakePublicStorage());
    const node = nodes.node('n1');
    const attachments = [{ id: 'f1', mimeType: 'a/b', name: 'a', size: 1 }];
    node.envelopes.set('m1', { attachments, body: '', id: 'm1', recipient: 'bob' });
    node.failures.set('DELETE /files/f1', 500);
    await transport.discard([{ id: 'm1', nodeId: 'n1', storage: 'private' }]);
    expect(node.envelopes.has('m1')).toBe(true);
    expect(api.callsOf('confirmCleanup')).toEqual([]);
    await transport.discard([{ id: 'm1', nodeId: 'n1', storage: 'private' }]);
    expect(node.envelopes.has('m1')).toBe(false);
    expect(api.callsOf('confirmCleanup')).toEqual([[['m1']]]);
  });

  it('still confirms when the envelope cannot be read as one', async () => {
    const api = new FakeGateway();
    const nodes = new FakeNodes();
    const transport = new PeltaTransport(api, nodes, new FakePublicStorage());
    nodes.node('n1').envelopes.set('m1', { body: 7 });
    await transport.discard([{ id: 'm1', nodeId: 'n1', storage: 'private' }]);
    expect(nodes.node('n1').envelopes.size).toBe(0);
    expect(api.callsOf('confirmCleanup')).toEqual([[['m1']]]);
  });
});

