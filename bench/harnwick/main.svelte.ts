// Mounts the administration view alone with made-up dashboards, so that the time of the
// view's own work (rendering and layout) is measured without the service or the network.
import { flushSync, mount, unmount } from 'svelte';
import '../../frontend/ui/app.css';
import AdminView from '../../frontend/harnwick/AdminView.svelte';
import { INITIAL_ADMIN_SNAPSHOT, type AdminSnapshot } from '../../frontend/harnwick/AdminState.ts';
import { adminUser, dashboard, usage } from '../../frontend/harnwick/testing.ts';
import type { AdminDashboard } from '../../frontend/harnwick/types.ts';

function board(users: number): AdminDashboard {
  const now = Math.floor(Date.now() / 1000);
  return dashboard(
    Array.from({ length: users }, (_, i) =>
      adminUser({
        id: `user-${String(i).padStart(18, '0')}`,
        username: `member${i}`,
        role: i % 500 === 0 ? 'admin' : 'user',
        status: i % 97 === 5 ? 'suspended' : 'active',
        online: i % 11 === 0,
        lastSeenAt: i % 13 === 0 ? 0 : now - 37 * i,
        createdAt: now - 86_400 * (1 + (i % 400)),
        activeSessions: i % 4,
      }),
    ),
  );
}

const target = document.getElementById('app')!;
// Snapshots are immutable: the view is handed each one whole, as the frame does.
let shown = $state.raw<AdminSnapshot>(INITIAL_ADMIN_SNAPSHOT);
let view: ReturnType<typeof mount> | null = null;

export const phases = { script: 0, layout: 0 };

function settle(): void {
  const started = performance.now();
  flushSync();
  const flushed = performance.now();
  // Reading a size makes the browser finish style and layout inside the measurement.
  void document.body.getBoundingClientRect().height;
  phases.script = flushed - started;
  phases.layout = performance.now() - flushed;
}

const bench = {
  /** Milliseconds from nothing to the view with `users` rows laid out. */
  render(users: number): number {
    if (view) void unmount(view);
    const snapshot: AdminSnapshot = { ...INITIAL_ADMIN_SNAPSHOT, phase: 'ready', dashboard: board(users), cloudflare: usage(), cloudflarePhase: 'ready' };
    settle();
    const started = performance.now();
    shown = snapshot;
    view = mount(AdminView, {
      target,
      props: {
        get snapshot() {
          return shown;
        },
        onRefresh() {},
        onRefreshCloudflare() {},
        onRefreshDashboard() {},
        onModerateUser: async () => undefined,
      },
    });
    settle();
    const elapsed = performance.now() - started;
    document.querySelector('[role="table"]')?.scrollIntoView();
    flushSync();
    return elapsed;
  },

  /** Milliseconds for a refreshed dashboard in which one account changed status. */
  update(): number {
    const current = shown.dashboard!;
    // A row on screen: the table is scrolled into view after the first render.
    const drawn = [...target.querySelectorAll<HTMLElement>('[data-user-id]')];
    const id = drawn[Math.floor(drawn.length / 2)]?.dataset.userId;
    const index = current.users.findIndex((u) => u.id === id);
    const users = current.users.map((u) => ({ ...u }));
    users[index].status = users[index].status === 'suspended' ? 'active' : 'suspended';
    const next: AdminSnapshot = { ...shown, dashboard: { ...current, users } };
    const started = performance.now();
    shown = next;
    settle();
    const elapsed = performance.now() - started;
    const row = target.querySelector(`[data-user-id="${users[index].id}"]`);
    if (!row?.textContent?.includes(users[index].status === 'suspended' ? 'Banned' : 'active')) {
      throw new Error('The changed row was not redrawn.');
    }
    return elapsed;
  },
};

(window as unknown as { harnwickBench: typeof bench & { phases: typeof phases } }).harnwickBench = { ...bench, phases };
