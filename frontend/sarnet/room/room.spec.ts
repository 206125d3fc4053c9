import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NodeRequestInit } from '../../dovrin/nodeRequest.ts';
import { ROOM_MESSAGES_UNREACHABLE, RoomMessageClient } from './RoomMessageClient.ts';
import { RoomNodeTransport, type RoomConnection, type RoomServiceGateway } from './RoomNodeTransport.ts';
import { VoiceSignalClient } from './VoiceSignalClient.ts';
import { SarnetState } from '../state/SarnetState.ts';
import { FakeSarnetGateway, FakeVoiceSession, detail } from '../state/fakeServices.ts';

interface Sent {
  nodeId: string;
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
  timeout: number | undefined;
}

/** A spaces gateway and node connections that answer as the test says, counting their calls. */
function fakeRoom(nodeOf: (spaceId: string, roomId: string) => string = () => 'node-1') {
  const sent: Sent[] = [];
  const opened: string[] = [];
  let routeLookups = 0;
  let iceFetches = 0;
  let reply: (s: Sent) => unknown = () => ({});
  let routeFailure: unknown = null;
  let ice: unknown = { expiresAt: 0, iceServers: [{ urls: 'stun:a' }] };
  const sarnet: RoomServiceGateway = {
    messageRoute: async (spaceId, roomId) => {
      routeLookups += 1;
      await Promise.resolve();
      if (routeFailure !== null) throw routeFailure;
      return { nodeId: nodeOf(spaceId, roomId) };
    },
    voiceIce: async () => {
      iceFetches += 1;
      if (ice instanceof Error) throw ice;
      return ice as Record<string, unknown>;
    },
  };
  const open = async (_nodes: unknown, nodeId: string): Promise<RoomConnection> => {
    opened.push(nodeId);
    await Promise.resolve();
    return {
      async json<T>(path: string, init: NodeRequestInit = {}, timeout?: number): Promise<T> {
        const s: Sent = { nodeId, path, method: init.method ?? 'GET', headers: new Headers(init.headers), body: init.body, timeout };
        sent.push(s);
        const answer = reply(s);
        if (answer instanceof Error || typeof answer === 'string') throw answer;
        return answer as T;
      },
    };
  };
  const transport = new RoomNodeTransport(sarnet, { accessNode: () => Promise.reject(new Error('unused')) }, open);
  return {
    transport,
    sent,
    opened,
    get routeLookups() {
      return routeLookups;
    },
    get iceFetches() {
      return iceFetches;
    },
    answer(fn: (s: Sent) => unknown) {
      reply = fn;
    },
    failRoute(failure: unknown) {
      routeFailure = failure;
    },
    setIce(value: unknown) {
      ice = value;
    },
  };
}

describe('RoomNodeTransport', () => {
  it('shares one node connection between two rooms, and both reopen after one failure', async () => {
    const room = fakeRoom();
    await room.transport.request('s', 'r1', '/a');
    await room.transport.request('s', 'r2', '/b');
    expect(room.opened).toEqual(['node-1']);
    expect(room.routeLookups).toBe(2);

    room.answer((s) => (s.path === '/fail' ? new Error('Dovrin request failed (503).') : {}));
    await expect(room.transport.request('s', 'r1', '/fail')).rejects.toThrow('Dovrin request failed (503).');
    room.answer(() => ({}));
    await room.transport.request('s', 'r2', '/b');
    await room.transport.request('s', 'r1', '/a');
    // The failed room looked its route up again; the other kept its route but not the connection.
    expect(room.opened).toEqual(['node-1', 'node-1']);
    expect(room.routeLookups).toBe(3);
  });

  it('lets concurrent requests of a room share one route lookup and one opening', async () => {
    const room = fakeRoom();
    await Promise.all([1, 2, 3].map((n) => room.transport.request('s', 'r', `/${n}`)));
    expect(room.routeLookups).toBe(1);
    expect(room.opened).toEqual(['node-1']);
  });

  it('drops only the route when the route lookup fails, and rethrows the failure unchanged', async () => {
    const room = fakeRoom();
    await room.transport.request('s', 'r', '/a');
    room.failRoute('Authentication is required.');
    await expect(room.transport.request('s', 'other', '/a')).rejects.toBe('Authentication is required.');
    room.failRoute(null);
    await room.transport.request('s', 'other', '/a');
    expect(room.opened).toEqual(['node-1']);
  });

  it('sends the identifiers as given in the headers, replacing same-named ones, and encoded in the path', async () => {
    const room = fakeRoom();
    const messages = new RoomMessageClient(room.transport);
    room.answer(() => ({ messages: [], nextCursor: null }));
    await room.transport.request('sp ace/1', 'ro/om 2', '/x', { headers: { 'x-tessavine-sarnet-room': 'forged', accept: 'a' } });
    await messages.listMessages('sp ace/1', 'ro/om 2', null, 20);
    expect(room.sent[0]!.headers.get('x-tessavine-sarnet-room')).toBe('ro/om 2');
    expect(room.sent[0]!.headers.get('x-tessavine-sarnet-space')).toBe('sp ace/1');
    expect(room.sent[0]!.headers.get('accept')).toBe('a');
    expect(room.sent[1]!.path).toBe('/v1/sarnet/spaces/sp%20ace%2F1/rooms/ro%2Fom%202/messages?limit=20');
  });

  it('resets both caches', async () => {
    const room = fakeRoom();
    await room.transport.request('s', 'r', '/a');
    room.transport.reset();
    await room.transport.request('s', 'r', '/a');
    expect(room.routeLookups).toBe(2);
    expect(room.opened).toHaveLength(2);
  });
});

describe('RoomMessageClient', () => {
  it.each([
    { limit: 0, cursor: null, query: 'limit=1' },
    { limit: 80, cursor: '', query: 'limit=50' },
    { limit: 20, cursor: undefined, query: 'limit=20' },
    { limit: 12.7, cursor: '17:ab&c', query: 'limit=12&cursor=17%3Aab%26c' },
  ])('lists with limit $limit and cursor $cursor as ?$query', async ({ limit, cursor, query }) => {
    const room = fakeRoom();
    room.answer(() => ({ messages: [], nextCursor: null }));
    await new RoomMessageClient(room.transport).listMessages('s', 'r', cursor, limit);
    expect(room.sent[0]!.path).toBe(`/v1/sarnet/spaces/s/rooms/r/messages?${query}`);
    expect(room.sent[0]!.timeout).toBe(15_000);
  });

  it.each<{ name: string; failure: unknown; text: string }>([
    { name: 'an error', failure: new Error('Dovrin request failed (502).'), text: `${ROOM_MESSAGES_UNREACHABLE} Dovrin request failed (502).` },
    { name: 'an error with a blank message', failure: new Error(''), text: `${ROOM_MESSAGES_UNREACHABLE} ` },
    { name: "the desktop route's plain text", failure: 'No Dovrin hosts this room.', text: `${ROOM_MESSAGES_UNREACHABLE} No Dovrin hosts this room.` },
    { name: 'a blank text', failure: '  ', text: ROOM_MESSAGES_UNREACHABLE },
    { name: 'something else', failure: { status: 1 }, text: ROOM_MESSAGES_UNREACHABLE },
  ])('words a failure of $name', async ({ failure, text }) => {
    const room = fakeRoom();
    room.failRoute(failure);
    const err = await new RoomMessageClient(room.transport).listMessages('s', 'r', null, 5).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(text);
  });

  it.each<[string, unknown]>([
    ['an empty node reply', {}],
    ['messages that are not a list', { messages: { id: 'm1' }, nextCursor: null }],
    ['a cursor that is not text', { messages: [], nextCursor: 5 }],
    ['a list instead of a page', []],
  ])('fails %s with the room sentence', async (_name, reply) => {
    const room = fakeRoom();
    room.answer(() => reply);
    const err = await new RoomMessageClient(room.transport).listMessages('s', 'r', null, 40).catch((e: unknown) => e);
    expect((err as Error).message).toBe(ROOM_MESSAGES_UNREACHABLE);
  });

  it('leaves out the messages it cannot place and keeps the rest of the page', async () => {
    const room = fakeRoom();
    const good = { id: 'm2', author: 'ana', body: 'kept', createdAt: 7 };
    room.answer(() => ({
      messages: [
        good,
        { id: 'm3', author: 'bo', body: 'no time' },
        { id: 'm4', author: 'bo', body: 'text time', createdAt: '2026-01-01' },
        { id: 'm5', author: 'bo', body: 'out of range', createdAt: 1e20 },
        { author: 'bo', body: 'no id', createdAt: 8 },
        null,
        { id: 'm6', createdAt: 9 },
      ],
      nextCursor: '',
    }));
    const page = await new RoomMessageClient(room.transport).listMessages('s', 'r', null, 40);
    expect(page).toEqual({ messages: [good, { id: 'm6', author: '', body: '', createdAt: 9 }], nextCursor: null });
    // A stored message the views cannot place is no message: the state reloads the page instead.
    room.answer(() => ({ message: { id: 'm7', author: 'ana', body: 'x', createdAt: 'now' } }));
    expect(await new RoomMessageClient(room.transport).createMessage('s', 'r', 'x')).toBeUndefined();
  });

  it('a node reply without messages leaves the chat ready with the room sentence, not loading', async () => {
    const room = fakeRoom();
    room.answer(() => ({}));
    const gateway = new FakeSarnetGateway().seed(detail('a'));
    const state = new SarnetState(gateway, new RoomMessageClient(room.transport), new FakeVoiceSession());
    state.enter();
    await vi.waitFor(() => expect(state.snapshot.spaces).toHaveLength(1));
    state.selectSpace('a');
    await vi.waitFor(() => expect(state.snapshot.chatPhase).toBe('ready'));
    expect(state.snapshot.chatError).toBe(ROOM_MESSAGES_UNREACHABLE);
    state.reset();
  });

  it('posts the body as JSON and answers the stored message, or nothing for an empty reply', async () => {
    const room = fakeRoom();
    const client = new RoomMessageClient(room.transport);
    const stored = { id: 'm1', author: 'ana', body: ' hi <b> ', createdAt: 5 };
    room.answer(() => ({ message: stored }));
    expect(await client.createMessage('s', 'r', ' hi <b> ')).toEqual(stored);
    expect(room.sent[0]).toMatchObject({ method: 'POST', body: '{"body":" hi <b> "}' });
    expect(room.sent[0]!.headers.get('content-type')).toBe('application/json');
    room.answer(() => ({}));
    expect(await client.createMessage('s', 'r', 'x')).toBeUndefined();
    await client.deleteMessage('s', 'r', 'a/b');
    expect(room.sent[2]).toMatchObject({ method: 'DELETE', path: '/v1/sarnet/spaces/s/rooms/r/messages/a%2Fb' });
  });
});

describe('VoiceSignalClient', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  const now = () => Math.floor(Date.now() / 1000);

  it('reuses an ICE config until twelve hours before it expires', async () => {
    const room = fakeRoom();
    const voice = new VoiceSignalClient(room.transport);
    room.setIce({ expiresAt: now() + 13 * 3600, iceServers: [{ urls: 'turn:t' }] });
    expect(await voice.iceServers()).toEqual([{ urls: 'turn:t' }]);
    vi.advanceTimersByTime(3600_000 - 1000);
    await voice.iceServers();
    expect(room.iceFetches).toBe(1);
    vi.advanceTimersByTime(1000);
    await voice.iceServers();
    expect(room.iceFetches).toBe(2);
  });

  it('fetches a config that expires at 0 on every call, and keeps the held one after a failed fetch', async () => {
    const room = fakeRoom();
    const voice = new VoiceSignalClient(room.transport);
    room.setIce({ expiresAt: 0, iceServers: [{ urls: 'stun:zero' }] });
    await voice.iceServers();
    await voice.iceServers();
    expect(room.iceFetches).toBe(2);
    room.setIce(new Error('Sarnet service is unavailable.'));
    await expect(voice.iceServers()).rejects.toThrow('Sarnet service is unavailable.');
  });

  it('sends the voice requests with their paths, bodies and the 8-second limit', async () => {
    const room = fakeRoom();
    const voice = new VoiceSignalClient(room.transport);
    room.answer((s) => (s.path.includes('/peek') ? { participants: [{ peerId: 'p', username: 'u' }] } : { cursor: 3, participants: [], signals: [] }));
    await voice.join('s', 'r', 'me');
    await voice.sync('s', 'r', 'me', 7);
    expect(await voice.peek('s', 'r')).toEqual([{ peerId: 'p', username: 'u' }]);
    await voice.signal('s', 'r', { type: 'offer', toPeerId: 'you', peerId: 'me', payload: '{}' });
    await voice.leave('s', 'r', 'me&x');
    expect(room.sent.map((s) => [s.method, s.path.slice('/v1/sarnet/spaces/s/rooms/r'.length), s.body ?? null])).toEqual([
      ['POST', '/voice/join', '{"peerId":"me"}'],
      ['GET', '/voice/sync?after=7&peerId=me', null],
      ['GET', '/voice/peek', null],
      ['POST', '/voice/signals', '{"payload":"{}","peerId":"me","toPeerId":"you","type":"offer"}'],
      ['DELETE', '/voice/leave?peerId=me%26x', null],
    ]);
    expect(new Set(room.sent.map((s) => s.timeout))).toEqual(new Set([8_000]));
  });

  it('passes voice failures through unchanged, but a leave never fails', async () => {
    const room = fakeRoom();
    const voice = new VoiceSignalClient(room.transport);
    const failure = new Error('Dovrin request failed (500).');
    room.answer(() => failure);
    await expect(voice.sync('s', 'r', 'me', 0)).rejects.toBe(failure);
    await expect(voice.leave('s', 'r', 'me')).resolves.toBeUndefined();
    room.failRoute('No Dovrin hosts this room.');
    await expect(voice.leave('s', 'r', 'me')).resolves.toBeUndefined();
  });
});
