// The administration view's rendering benchmark in Debian's Chromium, headless:
//  1. the view alone (bench page): first render of 100 and 10,000 accounts, and a refresh
//     in which one account changed, medians over several runs;
//  2. the whole page against the double with 10,000 seeded accounts: from choosing the
//     area to the last row on screen.
// Usage: npx tsx bench/harnwick/run.ts   (after npx vite build --config bench/harnwick/vite.config.ts)
import { resolve } from 'node:path';
import { AdminState, grantSuperadmin, seedUsers } from '../../service-double/src/routes/admin.ts';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(1)} ms`;

const browser = await launchChromium();
try {
  const benchDouble = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'build-bench/harnwick') });
  const page = await (await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1400, height: 900 } })).newPage();
  await page.goto(benchDouble.url);
  await page.waitForFunction(() => 'harnwickBench' in window);
  const figures: Record<number, { render: number; update: number }> = {};
  for (const users of [100, 10_000]) {
    const renders: number[] = [];
    const updates: number[] = [];
    for (let run = 0; run < 5; run++) {
      renders.push((await page.evaluate(`window.harnwickBench.render(${users})`)) as number);
      for (let i = 0; i < 5; i++) updates.push((await page.evaluate('window.harnwickBench.update()')) as number);
    }
    figures[users] = { render: median(renders), update: median(updates) };
    console.log(`view alone, ${users} accounts: first render ${ms(figures[users].render)}, one account changed ${ms(figures[users].update)}`);
  }
  console.log(
    `ratios 10,000 / 100: render ${(figures[10_000].render / figures[100].render).toFixed(1)}×, update ${(figures[10_000].update / figures[100].update).toFixed(1)}×`,
  );
  await benchDouble.close();

  const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'frontend/dist') });
  try {
    for (const users of [100, 10_000]) {
      const name = `Bench_admin_${users}`;
      double.state.users.clear();
      double.state.sessions.clear();
      const admin = double.state.feature('admin', () => new AdminState());
      admin.seededLastSeen.clear();
      seedUsers(double.state, users - 1);
      grantSuperadmin(double.state, name);
      const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1400, height: 900 } });
      const p = await context.newPage();
      await p.goto(double.url);
      await p.getByRole('button', { name: 'Register' }).click();
      await p.getByLabel('Username').fill(name);
      await p.getByLabel('Password', { exact: true }).fill('bench password 1');
      await p.getByLabel('Confirm password').fill('bench password 1');
      await p.getByRole('button', { name: 'Create account' }).click();
      await p.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
      grantSuperadmin(double.state, name);
      await p.reload();
      await p.getByRole('button', { name: 'Harnwick' }).waitFor();
      // A string, so that the bundler's helpers never reach the page.
      const elapsed = (await p.evaluate(`(async () => {
        const started = performance.now();
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Harnwick');
        button.click();
        await new Promise((done) => {
          const check = () => (document.querySelector('[role="table"]')?.getAttribute('aria-rowcount') === '${users + 1}' ? done() : requestAnimationFrame(check));
          check();
        });
        await new Promise((done) => requestAnimationFrame(() => done()));
        return performance.now() - started;
      })()`)) as number;
      console.log(`whole page, ${users} accounts: choosing the area to the table drawn ${ms(elapsed)}`);
      await context.close();
    }
  } finally {
    await double.close();
  }
} finally {
  await browser.close();
}
