import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch_json, type RequestOptions } from '../lib/transport/browser.ts';
import { BrowserSarnetGateway, DesktopSarnetGateway, type SarnetGateway } from './SarnetGateway.ts';

afterEach(() => vi.unstubAllGlobals());

const JSON_HEADERS = { 'content-type': 'application/json' };
const S = 'a/b?c';
const SE = 'a%2Fb%3Fc';

type Row = {
  op: (g: SarnetGateway) => Promise<unknown>;
  command: string;
  args?: Record<string, unknown>;
  url: string;
  init: RequestOptions;
};

const publicCreate = { name: 'Club', description: '', storage: 'public' };

const rows: Row[] = [
  { op: (g) => g.bootstrap(), command: 'sarnet_bootstrap', url: '/api/sarnet/bootstrap', init: { method: 'GET' } },
  { op: (g) => g.createSpace(publicCreate), command: 'sarnet_create_space', args: { input: publicCreate }, url: '/api/sarnet/spaces', init: { method: 'POST', headers: JSON_HEADERS, body: '{"name":"Club","description":"","storage":"public"}' } },
  { op: (g) => g.joinSpace('CODE-1'), command: 'sarnet_join_space', args: { inviteCode: 'CODE-1' }, url: '/api/sarnet/join', init: { method: 'POST', headers: JSON_HEADERS, body: '{"inviteCode":"CODE-1"}' } },
  { op: (g) => g.loadSpace(S), command: 'sarnet_space_detail', args: { spaceId: S }, url: `/api/sarnet/spaces/${SE}`, init: { method: 'GET' } },
  { op: (g) => g.messageRoute(S, 'r 1'), command: 'sarnet_room_route', args: { roomId: 'r 1', spaceId: S }, url: `/api/sarnet/spaces/${SE}/rooms/r%201/route`, init: { method: 'GET' } },
  { op: (g) => g.updateSpace(S, { name: 'N', description: 'D' }), command: 'sarnet_update_space', args: { input: { name: 'N', description: 'D' }, spaceId: S }, url: `/api/sarnet/spaces/${SE}`, init: { method: 'PATCH', headers: JSON_HEADERS, body: '{"name":"N","description":"D"}' } },
  { op: (g) => g.createInvite(S, { expiresInDays: 7, maxUses: null }), command: 'sarnet_create_invite', args: { input: { expiresInDays: 7, maxUses: null }, spaceId: S }, url: `/api/sarnet/spaces/${SE}/invites`, init: { method: 'POST', headers: JSON_HEADERS, body: '{"expiresInDays":7,"maxUses":null}' } },
  { op: (g) => g.revokeInvite(S, 'i-1'), command: 'sarnet_revoke_invite', args: { inviteId: 'i-1', spaceId: S }, url: `/api/sarnet/spaces/${SE}/invites/i-1`, init: { method: 'DELETE' } },
  { op: (g) => g.createRoom(S, 'Lobby'), command: 'sarnet_create_room', args: { name: 'Lobby', spaceId: S }, url: `/api/sarnet/spaces/${SE}/rooms`, init: { method: 'POST', headers: JSON_HEADERS, body: '{"name":"Lobby"}' } },
  { op: (g) => g.deleteRoom(S, 'r-1'), command: 'sarnet_delete_room', args: { roomId: 'r-1', spaceId: S }, url: `/api/sarnet/spaces/${SE}/rooms/r-1`, init: { method: 'DELETE' } },
  { op: (g) => g.addNode(S, { nodeId: 'n-1', storage: 'private' }), command: 'sarnet_add_node', args: { input: { nodeId: 'n-1', storage: 'private' }, spaceId: S }, url: `/api/sarnet/spaces/${SE}/nodes`, init: { method: 'POST', headers: JSON_HEADERS, body: '{"nodeId":"n-1","storage":"private"}' } },
  { op: (g) => g.reorderNodes(S, ['t2', 't1']), command: 'sarnet_reorder_nodes', args: { spaceId: S, tierIds: ['t2', 't1'] }, url: `/api/sarnet/spaces/${SE}/nodes`, init: { method: 'PATCH', headers: JSON_HEADERS, body: '{"tierIds":["t2","t1"]}' } },
  { op: (g) => g.removeNode(S, 't/1'), command: 'sarnet_remove_node', args: { spaceId: S, tierId: 't/1' }, url: `/api/sarnet/spaces/${SE}/nodes/t%2F1`, init: { method: 'DELETE' } },
  { op: (g) => g.voiceIce(), command: 'sarnet_voice_ice', url: '/api/sarnet/voice/ice', init: { method: 'GET' } },
];

describe('SarnetGateway', () => {
  it.each(rows)('desktop $command', async ({ op, command, args }) => {
    const invoke = vi.fn(async () => ({ answered: command }));
    const result = await op(new DesktopSarnetGateway(invoke as never));
    expect(invoke.mock.calls).toEqual([args === undefined ? [command] : [command, args]]);
    if (!['sarnet_revoke_invite', 'sarnet_delete_room', 'sarnet_remove_node'].includes(command)) {
      expect(result).toEqual({ answered: command });
    }
  });

  it.each(rows)('browser $init.method $url', async ({ op, url, init }) => {
    const fetcher = vi.fn(async () => ({ ok: true }));
    await op(new BrowserSarnetGateway(fetcher as never));
    expect(fetcher.mock.calls).toEqual([[url, init, 'Sarnet service is unavailable.']]);
  });

  it('leaves nodeId out of a public create body that has none', async () => {
    const fetcher = vi.fn(async () => ({}));
    await new BrowserSarnetGateway(fetcher as never).createSpace({ storage: 'public', name: 'X', description: 'Y' });
    expect(JSON.parse((fetcher.mock.calls[0] as unknown as [string, RequestOptions])[1].body as string)).not.toHaveProperty('nodeId');
  });

  it('resolves a removal only after the reply', async () => {
    let answer!: () => void;
    const fetcher = vi.fn(() => new Promise<unknown>((resolve) => (answer = () => resolve(null))));
    let done = false;
    const removal = new BrowserSarnetGateway(fetcher as never).removeNode('s', 't').then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(false);
    answer();
    await removal;
    expect(done).toBe(true);
  });

  it.each([
    { response: () => new Response('<html>', { status: 502 }), outcome: 'Sarnet service is unavailable.' },
    { response: () => new Response('{"error":"  "}', { status: 400 }), outcome: 'Sarnet service is unavailable.' },
    { response: () => new Response('{"error":"Invite expired."}', { status: 409 }), outcome: 'Invite expired.' },
    { response: () => new Response('not json', { status: 200 }), outcome: null },
  ])('through fetch_json a reply gives $outcome', async ({ response, outcome }) => {
    vi.stubGlobal('fetch', vi.fn(async () => response()));
    const result = await new BrowserSarnetGateway(fetch_json).joinSpace('x').then((v) => v, (e: Error) => e.message);
    expect(result).toBe(outcome);
  });
});
