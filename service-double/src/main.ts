// Runs the double on its own for trying the client: `npm run double`.
import { resolve } from 'node:path';
import { startServiceDouble } from './server.ts';
import { seedStrellDemo } from './routes/strell-posts.ts';

const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
const port = Number(process.env.QUORLEN_DOUBLE_PORT ?? 47443);
const double = await startServiceDouble({ port, certDir, staticDir: resolve('frontend/dist') });
// QUORLEN_DOUBLE_DEMO=1 (or --demo) seeds two feed nodes with posts in both spaces.
if (process.env.QUORLEN_DOUBLE_DEMO === '1' || process.argv.includes('--demo')) await seedStrellDemo(double.state);
console.log(`service double listening on ${double.url}`);
