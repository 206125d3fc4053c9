// Pelta in the real client through WebDriver: after sign-in the messaging engine reaches
// the service's live socket from the page (over TLS, with the service's certificate that
// the shell verified and allowed), the service's pushes arrive, and "session-revoked"
// signs the page out.
//   pelta-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { peltaLive } from '../../service-double/src/routes/pelta-live.ts';
import { until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register, signInScreen } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: pelta-flow.ts <quorlen_smoke> [build dir]');

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-pelta',
});
const double = desktop.double;
const live = peltaLive(double.state);
try {
  const driver = await desktop.launch();
  await step('register', () => register(driver, { username: 'Pelta_desk', password: 'desktop pass 1' }));
  const user = double.state.userByName('Pelta_desk')!;

  await step('the page opens the live socket to the service over TLS', async () => {
    await until(driver, 'the live socket', async () => live.connected(user.id) === 1, 20_000);
    assert.equal(double.requestsTo('/api/pelta/live-ticket').length >= 1, true);
    assert.ok(double.requestsTo('/api/pelta/bootstrap?limit=30').length >= 1);
  });

  await step('a pushed "inbox" makes the page synchronise at once', async () => {
    const before = double.requestsTo('/api/pelta/inbox').length;
    live.push(user.id, { messageId: '0190f2a8-1b2c-7d3e-8f40-000000000001', type: 'inbox' });
    await until(driver, 'the synchronisation', async () => double.requestsTo('/api/pelta/inbox').length > before, 10_000);
  });

  await step('"session-revoked" signs the page out', async () => {
    live.push(user.id, { type: 'session-revoked' });
    await signInScreen(driver);
    await until(driver, 'the socket closed', async () => live.connected(user.id) === 0, 10_000);
    await desktop.screenshot('desktop-pelta-revoked.png');
  });
} finally {
  await desktop.close();
}
if (failedSteps() > 0) process.exit(1);
