// A Secret Service of a test's own: a private D-Bus bus (without service activation, so
// nothing restarts a stopped keyring) and an unlocked keyring on it. Stopping the keyring
// mid-test is how a store that fails after a good start is shown.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

export interface PrivateKeyring {
  /** The environment a probe needs to use this keyring. */
  env: Record<string, string>;
  /** Ends the keyring; the bus stays, so the store's calls fail instead of hanging. */
  stopKeyring(): Promise<void>;
  close(): Promise<void>;
}

function ended(child: ChildProcess): Promise<void> {
  return new Promise((resolveEnd) => {
    if (child.exitCode !== null || child.signalCode !== null) resolveEnd();
    else child.once('exit', () => resolveEnd());
  });
}

export async function startPrivateKeyring(): Promise<PrivateKeyring> {
  const root = mkdtempSync(join(tmpdir(), 'quorlen-keyring-'));
  const home = join(root, 'home');
  const runtime = join(root, 'run');
  mkdirSync(home);
  mkdirSync(runtime, { mode: 0o700 });
  writeFileSync(join(root, 'bus.conf'), BUS_CONFIG);

  const bus = spawn('dbus-daemon', [`--config-file=${join(root, 'bus.conf')}`, '--print-address=1', '--nofork'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise<string>((resolveAddress, reject) => {
    const lines = createInterface({ input: bus.stdout! });
    lines.once('line', (line) => resolveAddress(line.trim()));
    bus.once('exit', () => reject(new Error('dbus-daemon ended before giving its address')));
  });
  const env = {
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home, '.local/share'),
  };
  const keyring = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'], {
    env: { ...process.env, ...env },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin!.end('quorlen-test');
  // Ready once the secrets name is on the bus.
  for (let tries = 0; ; tries += 1) {
    const owned = await new Promise<boolean>((resolveOwned) => {
      const check = spawn('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env: { ...process.env, ...env } });
      let out = '';
      check.stdout.on('data', (d: Buffer) => (out += d.toString()));
      check.on('exit', () => resolveOwned(out.includes('boolean true')));
    });
    if (owned) break;
    if (tries === 50) throw new Error('the private keyring did not start');
    await new Promise((r) => setTimeout(r, 100));
  }

  return {
    env,
    async stopKeyring() {
      keyring.kill('SIGKILL');
      await ended(keyring);
    },
    async close() {
      keyring.kill('SIGKILL');
      bus.kill('SIGTERM');
      await Promise.all([ended(keyring), ended(bus)]);
      rmSync(root, { recursive: true, force: true });
    },
  };
}
