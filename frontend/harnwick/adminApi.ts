import { fetch_json, type RequestOptions } from '../lib/transport/browser.ts';
import { invoke_command } from '../lib/transport/desktop.ts';
import { isDesktopShell } from '../lib/transport/shell.ts';
import type { AdminApi, AdminDashboard, CloudflareUsage } from './types.ts';

export const ADMIN_SERVICE_UNAVAILABLE = 'The administration service is unavailable.';

type Invoke = typeof invoke_command;
type FetchJson = (url: string, init: RequestOptions, fallback: string) => Promise<unknown>;

// The native side reads `forceRefresh` as an optional flag, so an unforced call sends nothing.
const forceArgs = (force: boolean): Record<string, unknown> => (force ? { forceRefresh: true } : {});

export class DesktopAdminApi implements AdminApi {
  readonly #invoke: Invoke;

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  dashboard(force = false): Promise<AdminDashboard> {
    return this.#invoke<AdminDashboard>('admin_dashboard', forceArgs(force));
  }
  cloudflare(force = false): Promise<CloudflareUsage | null> {
    return this.#invoke<CloudflareUsage | null>('admin_cloudflare', forceArgs(force));
  }
  banUser(userId: string): Promise<unknown> {
    return this.#invoke('admin_ban_user', { userId });
  }
  unbanUser(userId: string): Promise<unknown> {
    return this.#invoke('admin_unban_user', { userId });
  }
  eraseUser(userId: string): Promise<unknown> {
    return this.#invoke('admin_erase_user', { userId });
  }
  resetUserSeed(userId: string): Promise<unknown> {
    return this.#invoke('admin_reset_user_seed', { userId });
  }
}

export class BrowserAdminApi implements AdminApi {
  readonly #fetch: FetchJson;

  constructor(fetchJson: FetchJson = fetch_json) {
    this.#fetch = fetchJson;
  }

  #read<T>(path: string, force: boolean): Promise<T> {
    const init: RequestOptions = force ? { method: 'GET', cache: 'no-store' } : { method: 'GET' };
    return this.#fetch(force ? `${path}?fresh=1` : path, init, ADMIN_SERVICE_UNAVAILABLE) as Promise<T>;
  }

  #act(userId: string, action: string): Promise<unknown> {
    const path = `/api/admin/users/${encodeURIComponent(userId)}/${action}`;
    return this.#fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' } }, ADMIN_SERVICE_UNAVAILABLE);
  }

  dashboard(force = false): Promise<AdminDashboard> {
    return this.#read('/api/admin/dashboard', force);
  }
  cloudflare(force = false): Promise<CloudflareUsage | null> {
    return this.#read('/api/admin/cloudflare', force);
  }
  banUser(userId: string): Promise<unknown> {
    return this.#act(userId, 'ban');
  }
  unbanUser(userId: string): Promise<unknown> {
    return this.#act(userId, 'unban');
  }
  eraseUser(userId: string): Promise<unknown> {
    return this.#act(userId, 'erase');
  }
  resetUserSeed(userId: string): Promise<unknown> {
    return this.#act(userId, 'reset-seed');
  }
}

export function createAdminApi(desktop: boolean = isDesktopShell()): AdminApi {
  return desktop ? new DesktopAdminApi() : new BrowserAdminApi();
}
