import { failureText } from '../lib/failureText.ts';
import { SectionState } from '../lib/state/index.ts';
import { ADMIN_SERVICE_UNAVAILABLE } from './adminApi.ts';
import { isModerationKind, type AdminApi, type AdminDashboard, type CloudflareUsage, type ModerationKind } from './types.ts';

export const TELEMETRY_UNAVAILABLE = 'Cloudflare telemetry is unavailable.';
export const UNKNOWN_MODERATION = 'The moderation action is not one the service offers.';

export interface AdminSnapshot {
  cloudflare: CloudflareUsage | null;
  cloudflareError: string | null;
  cloudflarePhase: 'idle' | 'loading' | 'ready' | 'error';
  dashboard: AdminDashboard | null;
  dashboardLoading: boolean;
  error: string | null;
  phase: 'idle' | 'loading' | 'ready';
}

export const INITIAL_ADMIN_SNAPSHOT: AdminSnapshot = Object.freeze({
  cloudflare: null,
  cloudflareError: null,
  cloudflarePhase: 'idle',
  dashboard: null,
  dashboardLoading: false,
  error: null,
  phase: 'idle',
});

/**
 * The administration area's figures. The dashboard and the usage report load independently;
 * each load is shared by whoever asks while it runs, and a reply whose number has moved on
 * (a newer load, or the area left) is dropped.
 */
export class AdminState extends SectionState<AdminSnapshot> {
  readonly #api: AdminApi;
  #dashboardSequence = 0;
  #cloudflareSequence = 0;
  #dashboardLoad: Promise<void> | null = null;
  #cloudflareLoad: Promise<void> | null = null;
  /** The numbers of the running loads, to tell whether an ending load is still the running one. */
  #dashboardRunning = 0;
  #cloudflareRunning = 0;

  constructor(api: AdminApi) {
    super(INITIAL_ADMIN_SNAPSHOT);
    this.#api = api;
  }

  override enter(): void {
    if (this.snapshot.phase === 'idle') void this.refresh(false);
  }

  override exit(): void {
    this.#dashboardSequence += 1;
    this.#cloudflareSequence += 1;
    this.#dashboardLoad = null;
    this.#cloudflareLoad = null;
    this.update((s) => ({
      ...s,
      dashboardLoading: false,
      phase: s.phase === 'loading' ? 'idle' : s.phase,
      cloudflarePhase: s.cloudflarePhase === 'loading' ? 'idle' : s.cloudflarePhase,
    }));
  }

  refresh(force = true): Promise<void> {
    void this.refreshCloudflare(force);
    return this.refreshDashboard(force);
  }

  refreshDashboard(force = true): Promise<void> {
    if (this.#dashboardLoad) return this.#dashboardLoad;
    const number = ++this.#dashboardSequence;
    this.update((s) => ({ ...s, dashboardLoading: true, error: null, phase: s.dashboard ? 'ready' : 'loading' }));
    const load = (async () => {
      try {
        const dashboard = await this.#api.dashboard(force);
        if (number !== this.#dashboardSequence) return;
        this.update((s) => ({ ...s, dashboard, dashboardLoading: false, error: null, phase: 'ready' }));
      } catch (failure) {
        if (number !== this.#dashboardSequence) return;
        const error = failureText(failure, ADMIN_SERVICE_UNAVAILABLE);
        this.update((s) => ({ ...s, dashboardLoading: false, error, phase: 'ready' }));
      } finally {
        if (this.#dashboardRunning === number) this.#dashboardLoad = null;
      }
    })();
    this.#dashboardLoad = load;
    this.#dashboardRunning = number;
    return load;
  }

  refreshCloudflare(force = true): Promise<void> {
    if (this.#cloudflareLoad) return this.#cloudflareLoad;
    const number = ++this.#cloudflareSequence;
    this.update((s) => ({ ...s, cloudflareError: null, cloudflarePhase: 'loading' }));
    const load = (async () => {
      try {
        const cloudflare = await this.#api.cloudflare(force);
        if (number !== this.#cloudflareSequence) return;
        if (cloudflare === null || cloudflare === undefined) {
          this.update((s) => ({ ...s, cloudflare: null, cloudflareError: TELEMETRY_UNAVAILABLE, cloudflarePhase: 'error' }));
        } else {
          this.update((s) => ({ ...s, cloudflare, cloudflareError: null, cloudflarePhase: 'ready' }));
        }
      } catch (failure) {
        if (number !== this.#cloudflareSequence) return;
        const cloudflareError = failureText(failure, TELEMETRY_UNAVAILABLE);
        this.update((s) => ({ ...s, cloudflareError, cloudflarePhase: 'error' }));
      } finally {
        if (this.#cloudflareRunning === number) this.#cloudflareLoad = null;
      }
    })();
    this.#cloudflareLoad = load;
    this.#cloudflareRunning = number;
    return load;
  }

  /**
   * Runs one action on an account and, when it succeeds, waits for a dashboard that shows
   * its effect. An unknown kind is refused before anything is sent.
   */
  async moderateUser(userId: string, kind: ModerationKind): Promise<unknown> {
    if (!isModerationKind(kind)) throw new Error(UNKNOWN_MODERATION);
    const api = this.#api;
    const action = {
      ban: () => api.banUser(userId),
      unban: () => api.unbanUser(userId),
      erase: () => api.eraseUser(userId),
      'reset-seed': () => api.resetUserSeed(userId),
    }[kind];
    const reply = await action();
    // A load still running now was sent before the action took effect: let it end, then
    // ask again so that the table shows the account's new state.
    const stale = this.#dashboardLoad;
    if (stale) await stale;
    await this.refreshDashboard(true);
    return reply;
  }
}
