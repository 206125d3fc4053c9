// The feed cache at the budget and the 12-source merge, in Debian's Chromium and, when a test
// client is built, in the desktop's web view.
// Usage: npx vite build --config tests/e2e/strell-feed/vite.config.ts
//        npx vite build --config tests/desktop/strell-feed.config.ts   (for the desktop)
//        npx tsx bench/strell-feed/run.ts [build dir]
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const buildDir = resolve(process.argv[2] ?? resolve(root, 'build'));
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs');
const MEASURE = `const B = window.feedBench; return { cache: B.measureCache(), merge: await B.measureMerge() };`;

const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'build/e2e-strell-feed') });
const browser = await launchChromium();
try {
  const page = await (await browser.newContext({ ignoreHTTPSErrors: true })).newPage();
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  console.log('chromium', JSON.stringify(await page.evaluate(`(async () => { ${MEASURE} })()`)));
} finally {
  await browser.close();
  await double.close();
}

const client = resolve(buildDir, 'native/app/gtk/quorlen_smoke');
const script = resolve(root, 'build/desktop-strell-feed/strell-feed.js');
if (existsSync(client) && existsSync(script)) {
  const { Desktop } = await import('../../tests/desktop/desktop.ts');
  const desktop = await Desktop.start({ client, certDir, name: 'bench-strell' });
  try {
    const driver = await desktop.launch();
    await driver.executeScript(readFileSync(script, 'utf8'));
    await driver.manage().setTimeouts({ script: 120_000 });
    const figures = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; (async () => { ${MEASURE} })().then(done, (e) => done(String(e)));`,
    );
    console.log('desktop', JSON.stringify(figures));
  } finally {
    await desktop.close();
  }
}
