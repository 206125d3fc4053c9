import { describe, expect, it, vi } from 'vitest';
import { BrowserAdminApi, DesktopAdminApi } from './adminApi.ts';
import type { AdminApi } from './types.ts';

type Call = (api: AdminApi) => Promise<unknown>;

describe('admin API', () => {
  it.each<{ call: Call; command: string; args: Record<string, unknown> }>([
    { call: (api) => api.dashboard(), command: 'admin_dashboard', args: {} },
    { call: (api) => api.dashboard(true), command: 'admin_dashboard', args: { forceRefresh: true } },
    { call: (api) => api.cloudflare(false), command: 'admin_cloudflare', args: {} },
    { call: (api) => api.cloudflare(true), command: 'admin_cloudflare', args: { forceRefresh: true } },
    { call: (api) => api.banUser('u/1'), command: 'admin_ban_user', args: { userId: 'u/1' } },
    { call: (api) => api.unbanUser('u1'), command: 'admin_unban_user', args: { userId: 'u1' } },
    { call: (api) => api.eraseUser('u1'), command: 'admin_erase_user', args: { userId: 'u1' } },
    { call: (api) => api.resetUserSeed('u1'), command: 'admin_reset_user_seed', args: { userId: 'u1' } },
  ])('desktop: $command $args', async ({ call, command, args }) => {
    const invoke = vi.fn(async () => ({ ok: true }));
    await call(new DesktopAdminApi(invoke as never));
    expect(invoke).toHaveBeenCalledWith(command, args);
  });

  const post = { method: 'POST', headers: { 'content-type': 'application/json' } };
  it.each<{ call: Call; url: string; init: Record<string, unknown> }>([
    { call: (api) => api.dashboard(), url: '/api/admin/dashboard', init: { method: 'GET' } },
    { call: (api) => api.dashboard(true), url: '/api/admin/dashboard?fresh=1', init: { method: 'GET', cache: 'no-store' } },
    { call: (api) => api.cloudflare(), url: '/api/admin/cloudflare', init: { method: 'GET' } },
    { call: (api) => api.cloudflare(true), url: '/api/admin/cloudflare?fresh=1', init: { method: 'GET', cache: 'no-store' } },
    { call: (api) => api.banUser('a/b?c'), url: '/api/admin/users/a%2Fb%3Fc/ban', init: post },
    { call: (api) => api.unbanUser('u1'), url: '/api/admin/users/u1/unban', init: post },
    { call: (api) => api.eraseUser('u1'), url: '/api/admin/users/u1/erase', init: post },
    { call: (api) => api.resetUserSeed('u1'), url: '/api/admin/users/u1/reset-seed', init: post },
  ])('browser: $url', async ({ call, url, init }) => {
    const fetchJson = vi.fn(async () => ({ ok: true }));
    await call(new BrowserAdminApi(fetchJson));
    expect(fetchJson).toHaveBeenCalledWith(url, init, 'The administration service is unavailable.');
    const sent = (fetchJson.mock.calls[0] as unknown[])[1] as RequestInit;
    expect(sent.body).toBeUndefined();
    expect(sent.signal).toBeUndefined();
  });
});
