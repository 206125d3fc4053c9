// Runs the double on its own for trying the client: `npm run double -- [--demo]
// [--superadmin NAME]…` (scripts/run.sh passes --demo and its own --superadmin on).
import { resolve } from 'node:path';
import { applyRunOptions, parseRunOptions, type RunOptions } from './runOptions.ts';
import { startServiceDouble } from './server.ts';

let options: RunOptions;
try {
  options = parseRunOptions(process.argv.slice(2), process.env);
} catch (failure) {
  console.error((failure as Error).message);
  process.exit(2);
}
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
const port = Number(process.env.QUORLEN_DOUBLE_PORT ?? 47443);
const double = await startServiceDouble({ port, certDir, staticDir: resolve('frontend/dist') });
await applyRunOptions(double.state, options);
for (const name of options.superadmins) console.log(`superadmin: ${name}`);
console.log(`service double listening on ${double.url}`);
