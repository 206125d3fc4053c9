import { afterEach, describe, expect, it, vi } from 'vitest';
import { NodeConnection } from './NodeConnection.ts';
import { NodeRequestError } from './nodeRequest.ts';
import { FakeAccessSource, accessRecord, route, stubNodeFetch, type NodeOutcome, type SentRequest } from '../testing/nodeFakes.ts';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const A = 'http://10.0.0.1:7000';
const B = 'http://203.0.113.9:7000';
const C = 'https://relay.example';
const routesABC = [route('lan', '10.0.0.1', 7000), route('public', '203.0.113.9', 7000), route('relay', 'relay.example', 443, C)];

/** A node on three routes; each origin answers its requests (status probes aside) from a queue. */
function nodeOnRoutes(queues: Record<string, NodeOutcome[]>, probes: Record<string, NodeOutcome[]> = {}) {
  return stubNodeFetch((request: SentRequest) => {
    const queue = request.path === '/v1/status' ? probes[request.origin] : queues[request.origin];
    return queue?.shift() ?? 200;
  });
}

function connect(source = new FakeAccessSource(accessRecord(routesABC))) {
  return { source, connection: new NodeConnection(source, 'node-1', accessRecord(routesABC), A) };
}

type Call = 'fetch' | 'upload';

describe('NodeConnection requests', () => {
  it.each<{
    name: string;
    call: Call;
    method?: string;
    path: string;
    queues: Record<string, NodeOutcome[]>;
    probes?: Record<string, NodeOutcome[]>;
    outcome: string | number;
    sentTo: string[];
    forced: number;
  }>([
    { name: 'GET 401 then 200: one refresh, same route', call: 'fetch', path: '/v1/files/x', queues: { [A]: [401, 200] }, outcome: A, sentTo: [A, A], forced: 1 },
    { name: 'GET 401 twice: the second is the result', call: 'fetch', path: '/v1/files/x', queues: { [A]: [401, 401] }, outcome: 401, sentTo: [A, A], forced: 1 },
    { name: 'POST to /files 401: no refresh', call: 'fetch', method: 'POST', path: '/files', queues: { [A]: [401] }, outcome: 401, sentTo: [A], forced: 0 },
    { name: 'storage-move POST 401 refreshed like a read', call: 'fetch', method: 'POST', path: '/v1/storage/move/private/file/k', queues: { [A]: [401, 200] }, outcome: A, sentTo: [A, A], forced: 1 },
    { name: 'storage-move DELETE 503 moves on', call: 'fetch', method: 'DELETE', path: '/v1/storage/move/private/file/k', queues: { [A]: [503] }, outcome: B, sentTo: [A, B, B], forced: 1 },
    { name: 'GET 503 moves to the next route', call: 'fetch', path: '/v1/files/x', queues: { [A]: [503] }, outcome: B, sentTo: [A, B, B], forced: 1 },
    { name: 'GET 404 is final', call: 'fetch', path: '/v1/files/x', queues: { [A]: [404] }, outcome: 404, sentTo: [A], forced: 0 },
    { name: 'a 403 from an alternate ends the search', call: 'fetch', path: '/v1/files/x', queues: { [A]: [503] }, probes: { [B]: [403] }, outcome: 403, sentTo: [A, B], forced: 1 },
    { name: 'PUT network failure through fetch is final', call: 'fetch', method: 'PUT', path: '/v1/files/x', queues: { [A]: ['network'] }, outcome: 'Failed to fetch', sentTo: [A], forced: 0 },
    { name: 'PUT network failure through upload moves on', call: 'upload', method: 'PUT', path: '/v1/files/x', queues: { [A]: ['network'] }, outcome: B, sentTo: [A, B, B], forced: 1 },
    { name: 'POST 500 through upload moves on whatever the method', call: 'upload', method: 'POST', path: '/files', queues: { [A]: [500] }, outcome: B, sentTo: [A, B, B], forced: 1 },
    { name: 'a 503 everywhere: the last route\'s failure', call: 'fetch', path: '/v1/files/x', queues: { [A]: [503], [B]: [502], [C]: [{ status: 504, error: 'Relay gave up.' }] }, outcome: 504, sentTo: [A, B, B, C, C], forced: 1 },
  ])('$name', async ({ call, method, path, queues, probes, outcome, sentTo, forced }) => {
    const sent = nodeOnRoutes(queues, probes);
    const { source, connection } = connect();
    const init = method ? { method } : {};
    const attempt =
      call === 'fetch' ? connection.fetch(path, init) : connection.upload(path, new Uint8Array([1, 2, 3]), init);
    if (typeof outcome === 'number') {
      const failure = await attempt.then(() => null, (e: unknown) => e);
      expect(failure).toBeInstanceOf(NodeRequestError);
      expect((failure as NodeRequestError).status).toBe(outcome);
    } else if (outcome.startsWith('http')) {
      await attempt;
      expect(connection.origin).toBe(outcome);
      expect(connection.relay).toBe(outcome === C);
    } else {
      await expect(attempt).rejects.toThrow(outcome);
    }
    expect(sent.map((r) => r.origin)).toEqual(sentTo);
    expect(source.forced).toBe(forced);
  });

  it('stays on the route it moved to', async () => {
    const sent = nodeOnRoutes({ [A]: [503] });
    const { connection } = connect();
    await connection.fetch('/v1/a');
    await connection.fetch('/v1/b');
    expect(sent.at(-1)).toMatchObject({ origin: B, path: '/v1/b' });
  });

  it('sends the ticket over any caller authorization, never from the cache', async () => {
    const sent = nodeOnRoutes({});
    const { connection } = connect();
    await connection.fetch('/v1/a', { headers: { Authorization: 'Bearer other', 'x-extra': '1' } });
    expect(sent[0]!.headers.get('authorization')).toBe(`Bearer ${'T'.repeat(43)}`);
    expect(sent[0]!.headers.get('x-extra')).toBe('1');
    expect(sent[0]!.cache).toBe('no-store');
  });

  it('shares one forced load between two requests that meet a 401 together', async () => {
    nodeOnRoutes({ [A]: [401, 401, 200, 200] });
    const { source, connection } = connect();
    await Promise.all([connection.fetch('/v1/a'), connection.fetch('/v1/b')]);
    expect(source.forced).toBe(1);
  });

  it('renews a ticket that runs out within 10 seconds before the request goes out', async () => {
    nodeOnRoutes({});
    const source = new FakeAccessSource(accessRecord(routesABC, { ticket: 'N'.repeat(43) }));
    const connection = new NodeConnection(source, 'node-1', accessRecord(routesABC, { expiresAt: Math.floor(Date.now() / 1000) + 10 }), A);
    const sent = nodeOnRoutes({});
    await connection.fetch('/v1/a');
    expect(source.forced).toBe(1);
    expect(sent[0]!.headers.get('authorization')).toBe(`Bearer ${'N'.repeat(43)}`);
  });

  it('keeps access, origin and relay when a refresh fails', async () => {
    nodeOnRoutes({ [C]: [401] });
    const source = new FakeAccessSource(new Error('Authentication is required.'));
    const connection = new NodeConnection(source, 'node-1', accessRecord(routesABC), C, true);
    const before = connection.access;
    await expect(connection.fetch('/v1/a')).rejects.toThrow('Authentication is required.');
    expect([connection.access, connection.origin, connection.relay]).toEqual([before, C, true]);
  });

  it('after a refresh that no longer offers its route, takes the best new one unprobed', async () => {
    const sent = nodeOnRoutes({ [C]: [401] });
    const source = new FakeAccessSource(accessRecord([route('relay', 'r2', 1, 'https://r2'), route('lan', '10.0.0.7', 7000)]));
    const connection = new NodeConnection(source, 'node-1', accessRecord(routesABC), C, true);
    await connection.fetch('/v1/a');
    expect(connection.origin).toBe('http://10.0.0.7:7000');
    expect(connection.relay).toBe(false);
    expect(sent.map((r) => `${r.origin}${r.path}`)).toEqual([`${C}/v1/a`, 'http://10.0.0.7:7000/v1/a']);
  });

  it('fails a refresh that offers no route with its own sentence', async () => {
    nodeOnRoutes({ [A]: [401] });
    const { connection } = connect(new FakeAccessSource(accessRecord([route('mesh', 'x', 1)])));
    await expect(connection.fetch('/v1/a')).rejects.toThrow('Dovrin no longer has a reachable route.');
  });

  it('answers the request\'s own failure when the forced load for other routes fails', async () => {
    nodeOnRoutes({ [A]: [503] });
    const { connection } = connect(new FakeAccessSource(new Error('Authentication is required.')));
    await expect(connection.fetch('/v1/a')).rejects.toMatchObject({ status: 503 });
  });
});

describe('NodeConnection.open', () => {
  it('skips routes whose probe fails, a 4xx included', async () => {
    const sent = nodeOnRoutes({}, { [A]: ['network'], [B]: [403] });
    const connection = await NodeConnection.open(new FakeAccessSource(), 'node-1', accessRecord(routesABC));
    expect([connection.origin, connection.relay]).toEqual([C, true]);
    expect(sent.map((r) => r.origin)).toEqual([A, B, C]);
  });

  it.each([
    { candidates: [], text: 'Dovrin access returned no usable routes.' },
    { candidates: [route('lan', '10.0.0.1', 7000)], text: 'Failed to fetch' },
  ])('fails with "$text"', async ({ candidates, text }) => {
    nodeOnRoutes({}, { [A]: ['network'] });
    await expect(NodeConnection.open(new FakeAccessSource(accessRecord(candidates)), 'node-1')).rejects.toThrow(text);
  });
});

describe('NodeConnection.validate', () => {
  it.each([
    { after: 29_000, probes: 0 },
    { after: 31_000, probes: 1 },
  ])('$after ms after a success sends $probes probes', async ({ after, probes }) => {
    vi.useFakeTimers();
    const sent = nodeOnRoutes({});
    const { connection } = connect();
    await vi.advanceTimersByTimeAsync(after);
    await Promise.all([connection.validate(), connection.validate()]);
    expect(sent.filter((r) => r.path === '/v1/status')).toHaveLength(probes);
  });

  it('tests the other routes with the status request itself when the route is down', async () => {
    vi.useFakeTimers();
    const sent = nodeOnRoutes({}, { [A]: ['network'] });
    const { connection } = connect();
    await vi.advanceTimersByTimeAsync(31_000);
    await connection.validate();
    expect(sent.map((r) => `${r.origin}${r.path}`)).toEqual([`${A}/v1/status`, `${B}/v1/status`]);
    expect(connection.origin).toBe(B);
  });

  it('puts the form-encoded ticket into a stream address', async () => {
    nodeOnRoutes({});
    const source = new FakeAccessSource();
    const connection = new NodeConnection(source, 'node-1', accessRecord(routesABC, { ticket: 'a+b/c' }), A);
    expect(await connection.streamUrl('/v1/files/9')).toBe(`${A}/v1/files/9?access_token=a%2Bb%2Fc`);
  });
});

describe('NodeConnection bodies', () => {
  it.each([
    { body: '', value: {} },
    { body: '  \n', value: {} },
    { body: '[1]', value: [1] },
    { body: 'null', value: 'Dovrin returned an invalid JSON response.' },
    { body: '3', value: 'Dovrin returned an invalid JSON response.' },
    { body: '"x"', value: 'Dovrin returned an invalid JSON response.' },
    { body: '{nope', value: 'Dovrin returned an invalid JSON response.' },
    // Nested past any listing, or larger than any: refused before anything walks it.
    { body: '['.repeat(100_000) + ']'.repeat(100_000), value: 'Dovrin returned an invalid JSON response.' },
    { body: `[${'0,'.repeat(9 * 1024 * 1024)}0]`, value: 'Dovrin returned an invalid JSON response.' },
  ])('json of $body.length bytes: $body', async ({ body, value }) => {
    nodeOnRoutes({ [A]: [new Response(body, { status: 200 })] });
    const { connection } = connect();
    if (typeof value === 'string') await expect(connection.json('/v1/a')).rejects.toThrow(value);
    else expect(await connection.json('/v1/a')).toEqual(value);
  }, 20_000);

  it('json keeps its time limit until the body is read', async () => {
    vi.useFakeTimers();
    const sent = nodeOnRoutes({ [A]: [new Response(new ReadableStream({ pull: () => new Promise(() => {}) }))] });
    const { connection } = connect();
    const reading = connection.json('/v1/a', {}, 3000).then(() => 'answered', (e: Error) => e.name);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await reading).toBe('AbortError');
    expect(sent).toHaveLength(1);
  });

  it('a blob whose body stalls fails after 15 seconds without a byte', async () => {
    vi.useFakeTimers();
    nodeOnRoutes({ [A]: [new Response(new ReadableStream({ pull: () => new Promise(() => {}) }))] });
    const { connection } = connect();
    const reading = connection.blob('/v1/files/1', 'image/png').then(() => 'answered', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(14_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await reading).toBe('Dovrin stopped sending its reply.');
  });

  it('a blob keeps the mime type', async () => {
    nodeOnRoutes({ [A]: [new Response('abc')] });
    const blob = await connect().connection.blob('/v1/files/1', 'text/x-test');
    expect([blob.type, await blob.text()]).toEqual(['text/x-test', 'abc']);
  });
});

describe('NodeConnection.patch', () => {
  it.each([
    { queue: [401, { status: 204, headers: { 'upload-offset': '3' } }], result: 3, forced: 1 },
    { queue: [401, 401], result: 401, forced: 1 },
    { queue: [503], result: 503, forced: 0 },
  ])('$queue → $result', async ({ queue, result, forced }) => {
    const sent = nodeOnRoutes({ [A]: queue as NodeOutcome[] });
    const { source, connection } = connect();
    const outcome = await connection.patch('/files/u1', new Uint8Array(3), 0).catch((e: NodeRequestError) => e.status);
    expect(outcome).toBe(result);
    expect(source.forced).toBe(forced);
    expect(new Set(sent.map((r) => r.origin))).toEqual(new Set([A]));
  });
});

describe('replies without a body', () => {
  it('hands a 204 on as it came, though the platform gives it an empty stream', async () => {
    // Chromium's fetch gives a 204 an empty body stream, which a Response built anew may not carry.
    const reply = new Response(null, { status: 204, headers: { 'upload-offset': '3' } });
    Object.defineProperty(reply, 'body', { value: new ReadableStream() });
    nodeOnRoutes({ [A]: [reply] });
    const response = await connect().connection.fetch('/files/u1', { method: 'HEAD' });
    expect(response.headers.get('upload-offset')).toBe('3');
  });
});
