import { describe, expect, it, vi } from 'vitest';
import { PELTA_FALLBACK, PeltaBrowserGateway, PeltaDesktopGateway, type PeltaGateway } from './gateway.ts';

const ID = '0f8b6a52-3d1e-4c4f-9a43-5b1f6a7c8d90';

type Call = (g: PeltaGateway) => Promise<unknown>;

const calls: { name: string; call: Call; command: string; args: unknown; method: string; path: string; body?: unknown }[] = [
  { name: 'inbox()', call: (g) => g.inbox(), command: 'pelta_inbox', args: { cursor: null, limit: 24 }, method: 'GET', path: '/api/pelta/inbox?limit=24' },
  { name: 'inbox with cursor', call: (g) => g.inbox(`5:${ID}`, 10), command: 'pelta_inbox', args: { cursor: `5:${ID}`, limit: 10 }, method: 'GET', path: `/api/pelta/inbox?limit=10&after=5%3A${ID}` },
  { name: 'inbox with empty cursor', call: (g) => g.inbox('', 3), command: 'pelta_inbox', args: { cursor: '', limit: 3 }, method: 'GET', path: '/api/pelta/inbox?limit=3' },
  { name: 'history()', call: (g) => g.history('ann', 'peer'), command: 'pelta_history', args: { cursor: null, limit: 40, owner: 'peer', username: 'ann' }, method: 'GET', path: '/api/pelta/history/ann?owner=peer&limit=40' },
  { name: 'history escapes the name, owner first', call: (g) => g.history('a/b c', 'self', `7:${ID}`, 5), command: 'pelta_history', args: { cursor: `7:${ID}`, limit: 5, owner: 'self', username: 'a/b c' }, method: 'GET', path: `/api/pelta/history/a%2Fb%20c?owner=self&limit=5&before=7%3A${ID}` },
  { name: 'bootstrap()', call: (g) => g.bootstrap(), command: 'pelta_bootstrap', args: { cursor: null, limit: 30 }, method: 'GET', path: '/api/pelta/bootstrap?limit=30' },
  { name: 'liveTicket', call: (g) => g.liveTicket(), command: 'pelta_live_ticket', args: undefined, method: 'POST', path: '/api/pelta/live-ticket' },
  { name: 'updateStorage', call: (g) => g.updateStorage('public', 9), command: 'pelta_update_storage', args: { selectedNodeId: 'public', stackLimitBytes: 9 }, method: 'PATCH', path: '/api/pelta/storage', body: { selectedNodeId: 'public', stackLimitBytes: 9 } },
  { name: 'acknowledge escapes', call: (g) => g.acknowledge('x/y'), command: 'pelta_acknowledge', args: { deliveryId: 'x/y' }, method: 'DELETE', path: '/api/pelta/deliveries/x%2Fy' },
  { name: 'markRead', call: (g) => g.markRead([ID]), command: 'pelta_mark_read', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/read', body: { messageIds: [ID] } },
  { name: 'acknowledgeDeletions', call: (g) => g.acknowledgeDeletions([ID]), command: 'pelta_acknowledge_deletions', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/deletions/ack', body: { messageIds: [ID] } },
  { name: 'acknowledgeConversationDeletions', call: (g) => g.acknowledgeConversationDeletions(['ann']), command: 'pelta_acknowledge_conversation_deletions', args: { peerUsernames: ['ann'] }, method: 'POST', path: '/api/pelta/conversation-deletions/ack', body: { peerUsernames: ['ann'] } },
  { name: 'confirmCleanup', call: (g) => g.confirmCleanup([ID]), command: 'pelta_confirm_cleanup', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/cloud-cleanup', body: { messageIds: [ID] } },
  { name: 'deleteMessage', call: (g) => g.deleteMessage(ID, 'Ann'), command: 'pelta_delete_message', args: { messageId: ID, peerUsername: 'Ann' }, method: 'DELETE', path: `/api/pelta/messages/${ID}`, body: { peerUsername: 'Ann' } },
  { name: 'deleteConversation', call: (g) => g.deleteConversation('a b'), command: 'pelta_delete_conversation', args: { peerUsername: 'a b' }, method: 'DELETE', path: '/api/pelta/conversations/a%20b' },
];

describe('Pelta gateway', () => {
  it.each(calls)('desktop: $name calls $command with its keys', async ({ call, command, args }) => {
    const invoke = vi.fn(async () => null);
    await call(new PeltaDesktopGateway(invoke as never));
    expect(invoke).toHaveBeenCalledWith(command, ...(args === undefined ? [] : [args]));
    if (args) expect(Object.keys(args as object)).toEqual(Object.keys(args as object).sort());
  });

  it.each(calls)('browser: $name requests $method $path', async ({ call, method, path, body }) => {
    const fetchJson = vi.fn(async () => ({}));
    await call(new PeltaBrowserGateway(fetchJson));
    const [url, init, fallback] = fetchJson.mock.calls[0] as unknown as [string, RequestInit, string];
    expect([url, init.method, fallback]).toEqual([path, method, PELTA_FALLBACK]);
    expect(fetchJson.mock.calls[0]).toHaveLength(3); // no time limit
    if (body === undefined) expect(init.body).toBeUndefined();
    else {
      expect(JSON.parse(init.body as string)).toEqual(body);
      expect(init.headers).toEqual({ 'content-type': 'application/json' });
    }
  });

  it('browser createDelivery posts the input object itself', async () => {
    const fetchJson = vi.fn(async () => ({}));
    const input = { id: ID, nodeId: ID, preview: 'hi', recipientUsername: 'ann', sizeBytes: 2, storage: 'public' as const };
    await new PeltaBrowserGateway(fetchJson).createDelivery(input);
    expect(JSON.parse((fetchJson.mock.calls[0] as unknown as [string, RequestInit])[1].body as string)).toEqual(input);
    const invoke = vi.fn(async () => null);
    await new PeltaDesktopGateway(invoke as never).createDelivery(input);
    expect(invoke).toHaveBeenCalledWith('pelta_create_delivery', { input });
  });

  it('search answers the users list in both modes, escaping the query in the browser', async () => {
    const users = [{ id: ID, online: true, username: 'ann' }];
    const fetchJson = vi.fn(async (_url: string) => ({ users, other: 1 }));
    await expect(new PeltaBrowserGateway(fetchJson).searchUsers('a&b')).resolves.toEqual(users);
    expect(fetchJson.mock.calls[0]![0]).toBe('/api/pelta/users?q=a%26b');
    const invoke = vi.fn(async () => users);
    await expect(new PeltaDesktopGateway(invoke as never).searchUsers('ann')).resolves.toEqual(users);
  });

  it('passes failures on unchanged', async () => {
    const desktop = new PeltaDesktopGateway((async () => Promise.reject('Page limit is invalid.')) as never);
    await expect(desktop.inbox(null, 0)).rejects.toBe('Page limit is invalid.');
    const browser = new PeltaBrowserGateway(async () => Promise.reject(new Error('Nope.')));
    await expect(browser.bootstrap()).rejects.toThrow('Nope.');
  });
});
