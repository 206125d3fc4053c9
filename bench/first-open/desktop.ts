// First open of each area after the idle fetches against its second open, on a warm start
// of the desktop client (quit and started again: its session and page storage kept, its
// assets served from the executable), in the real client under Xvfb.
//   tests/desktop/run-flow.sh bench/first-open/desktop.ts   (QUORLEN_BENCH_STARTS, default 5)
import { resolve } from 'node:path';
import { Desktop } from '../../tests/desktop/desktop.ts';
import { register, signedInAt } from '../../tests/desktop/frame.ts';
import { HOME, TARGETS, measureOpens, pageCall, settled, summary, type OpenRound } from './measure.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? 'build';
if (!client) throw new Error('usage: desktop.ts <quorlen_smoke> [build dir]');
const starts = Number(process.env.QUORLEN_BENCH_STARTS ?? 5);

const asyncCall = (text: string) => `const done = arguments[arguments.length - 1]; ${text}.then(done, (e) => done(String(e)));`;

// A warm start on a user's machine finds the shader cache its first start filled.
const shaderCache = process.env.QUORLEN_BENCH_SHADER_CACHE !== '0';
const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-first-open', shaderCache });
try {
  // The first start registers and lets the idle fetches run once; every measured start is warm.
  let driver = await desktop.launch();
  await register(driver, { username: 'Bench_first_open', password: 'correct horse battery staple' });
  await signedInAt(driver, 'Strell');
  await driver.manage().setTimeouts({ script: 120_000 });
  await driver.executeAsyncScript(asyncCall(pageCall(settled, 1_500, 3_000)));
  await desktop.quit();
  const runs: OpenRound[][] = [];
  for (let start = 0; start < starts; start++) {
    driver = await desktop.launch();
    await signedInAt(driver, 'Strell');
    await driver.manage().setTimeouts({ script: 120_000 });
    await driver.executeAsyncScript(asyncCall(pageCall(settled, 1_500, 3_000)));
    const rounds = (await driver.executeAsyncScript(asyncCall(pageCall(measureOpens, TARGETS, HOME)))) as OpenRound[] | string;
    if (typeof rounds === 'string') throw new Error(rounds);
    runs.push(rounds);
    await desktop.quit();
  }
  console.log(summary('desktop client', runs));
  if (process.env.QUORLEN_BENCH_JSON) console.log(JSON.stringify(runs));
} finally {
  await desktop.close();
}
