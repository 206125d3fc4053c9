// The real client (its test-only build with the page-script hook) under a display, against
// the service double on the client's built-in service address: register, navigate, restart
// with the session restored from the Secret Service, sign out, restart signed out, a wrong
// password, sign in. Run inside a D-Bus session with an unlocked keyring and an X display.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { startServiceDouble } from '../../service-double/src/server.ts';

const root = resolve(import.meta.dirname, '../..');
const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: frame-flow.ts <quorlen_smoke> [build dir]');
const artifacts = resolve(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });
const port = Number(process.env.QUORLEN_DOUBLE_PORT ?? 47443);
const home = mkdtempSync(join(tmpdir(), 'quorlen-frame-'));
const pageScript = readFileSync(resolve(import.meta.dirname, 'frame-page.js'), 'utf8');

type Line = Record<string, unknown>;

/** One run of the client with the given steps; resolves with its printed lines. */
function runClient(name: string, steps: [string, Record<string, string>?][]): Promise<Line[]> {
  const scriptPath = join(home, `${name}.js`);
  writeFileSync(
    scriptPath,
    `window.__QUORLEN_FRAME_STEPS__ = ${JSON.stringify(steps)};\n` +
      `window.__QUORLEN_FRAME_ARTIFACTS__ = ${JSON.stringify(artifacts)};\n${pageScript}`,
  );
  return new Promise((resolveRun, reject) => {
    const child = spawn(client, [], {
      env: { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, 'cache'), QUORLEN_TEST_PAGE_SCRIPT: scriptPath },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const lines: Line[] = [];
    createInterface({ input: child.stdout }).on('line', (text) => {
      try {
        const line = JSON.parse(text) as Line;
        lines.push(line);
        console.log(`  ${name}: ${text}`);
      } catch {
        console.log(`  ${name} (raw): ${text}`);
      }
    });
    const timer = setTimeout(() => child.kill('SIGTERM'), 120_000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (code === 0) resolveRun(lines);
      else reject(new Error(`${name}: the client ended with ${code}`));
    });
  });
}

const step = (lines: Line[], name: string) => {
  const found = lines.find((l) => l.step === name);
  assert.ok(found, `no "${name}" step in ${JSON.stringify(lines)}`);
  return found;
};

const double = await startServiceDouble({ port, certDir: resolve(buildDir, 'certs') });
const credentials = { username: 'Desk_user', password: 'desktop pass 1' };
try {
  const first = await runClient('first-start', [['register', credentials]]);
  const screen = step(first, 'sign-in screen');
  assert.equal(screen.title, 'Welcome · Quorlen');
  assert.equal(screen.platform, 'desktop');
  assert.equal(screen.dragRegion, 'deep');
  assert.deepEqual(screen.windowControls, ['Close window', 'Minimize window', 'Maximize window']);
  assert.equal(screen.note, 'Protected on this device. Your session key stays in secure system storage.');
  const registered = step(first, 'registered');
  assert.equal(registered.title, 'Strell · Quorlen');
  assert.deepEqual(registered.account, ['Selfa', 'Open application settings']);
  assert.equal(step(first, 'navigated').area, 'Tamsel');
  assert.equal(double.requestsTo('/api/auth/desktop/register').length, 1);

  const second = await runClient('restart-signed-in', [['restored'], ['signOut']]);
  const restored = step(second, 'restored');
  // The user comes back from the Secret Service, and the page's storage kept the area.
  assert.equal(restored.title, 'Tamsel · Quorlen');
  assert.equal(double.requestsTo('/api/auth/me').length > 0, true);
  assert.equal(step(second, 'signed out').title, 'Welcome · Quorlen');

  // The refusal carries the service's own sentence, shown unchanged.
  const refusal = 'Wrong password for this account.';
  double.script('POST', '/api/auth/desktop/login', { status: 401, body: JSON.stringify({ error: refusal }) });
  const third = await runClient('restart-signed-out', [['anonymous'], ['wrongPassword', credentials], ['signIn', credentials]]);
  step(third, 'anonymous at start');
  assert.equal(step(third, 'wrong password').alert, refusal);
  assert.ok(step(third, 'signed in').title !== 'Welcome · Quorlen');
  console.log('desktop frame flow passed');
} finally {
  await double.close();
}
