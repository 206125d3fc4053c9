// The desktop test road: the real client (its test build) driven through WebKitGTK's own
// WebDriver server, so that clicks and keys are real user input. Each Desktop has its own
// service double on an ephemeral port, its own driver and its own home folder, so several
// flows can run side by side. Run inside a D-Bus session with an unlocked keyring and an X
// display (see scripts/test-extra.d/desktop-frame.sh).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Builder, Capabilities, type WebDriver } from 'selenium-webdriver';
import { startServiceDouble, type ServiceDouble } from '../../service-double/src/server.ts';

export const root = resolve(import.meta.dirname, '../..');
export const artifacts = resolve(root, 'artifacts');

/** The name the client gives its automation sessions; the driver matches browserName to it. */
const BROWSER_NAME = 'Quorlen';
const DRIVER = process.env.QUORLEN_WEBDRIVER ?? 'WebKitWebDriver';

export interface DesktopOptions {
  /** The test build of the client (quorlen_smoke). */
  client: string;
  /** Folder with the double's certificates and its CA (build/certs). */
  certDir: string;
  /** Names the home folder and the driver's log. */
  name: string;
  /** Where screenshots and the driver's log go (default artifacts/ at the top). */
  artifacts?: string;
  /** Another service address for the client than its double's (the double still runs). */
  serviceBase?: string;
  /** Keeps the graphics driver's shader cache in the home, as a user's machine does across starts. */
  shaderCache?: boolean;
  /** A built test page the double serves beside its /api, for a browser user in the same flow. */
  staticDir?: string;
  /**
   * Another desktop's double, so two clients meet in one service; the desktop that started it
   * closes it.
   */
  double?: ServiceDouble;
  /**
   * A D-Bus session and unlocked keyring of this client's own: the clients of one keyring
   * share one stored session, so a second client signed in as someone else would take the
   * first one's place at the service.
   */
  ownKeyring?: boolean;
}

/** A free loopback port, as the system hands one out. */
function freePort(): Promise<number> {
  return new Promise((done, failed) => {
    const server = createServer();
    server.once('error', failed);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A private session bus with an unlocked keyring on it, ended by `stop`. */
interface Keyring {
  address: string;
  stop(): void;
}

async function startKeyring(folder: string): Promise<Keyring> {
  const runtime = join(folder, 'keyring-run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise<string>((done, failed) => {
    let text = '';
    bus.once('error', failed);
    bus.once('exit', (code) => failed(new Error(`dbus-daemon ended with ${code} before it listened`)));
    bus.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString('utf8');
      if (text.includes('\n')) done(text.split('\n')[0]!.trim());
    });
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(folder, 'keyring-data') };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
  keyring.stdin!.end('pw');
  const stop = () => {
    keyring.kill();
    bus.kill();
  };
  // Ready once the secret service's name has its owner on the bus.
  for (const until = Date.now() + 15_000; ; await sleep(100)) {
    const owned = (() => {
      try {
        return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env, encoding: 'utf8' }).includes('boolean true');
      } catch {
        return false;
      }
    })();
    if (owned) return { address, stop };
    if (Date.now() > until || keyring.exitCode !== null) {
      stop();
      throw new Error('the private keyring did not come up on its session bus');
    }
  }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function driverReady(url: string, driver: ChildProcess, ms = 15_000): Promise<void> {
  const until = Date.now() + ms;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`${DRIVER} ended with ${driver.exitCode} before it listened`);
    try {
      const reply = await fetch(`${url}/status`);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > until) throw new Error(`${DRIVER} did not answer at ${url} within ${ms} ms`);
    await sleep(50);
  }
}

export class Desktop {
  /** The client's home: kept across restarts, so the page's storage and files stay. */
  readonly home: string;
  private clientPid: number | undefined;
  private session: WebDriver | undefined;
  private undriven: ChildProcess | undefined;

  private constructor(
    readonly double: ServiceDouble,
    private readonly driver: ChildProcess,
    private readonly driverUrl: string,
    private readonly wrapper: string,
    private readonly folder: string,
    private readonly artifacts: string,
    /** Whether closing this desktop closes the double too. */
    private readonly ownsDouble: boolean,
    private readonly keyring: Keyring | undefined,
  ) {
    this.home = join(folder, 'home');
  }

  static async start(options: DesktopOptions): Promise<Desktop> {
    const output = options.artifacts ?? artifacts;
    mkdirSync(output, { recursive: true });
    const folder = mkdtempSync(join(tmpdir(), `quorlen-${options.name}-`));
    const home = join(folder, 'home');
    const double = options.double ?? (await startServiceDouble({ port: 0, certDir: options.certDir, staticDir: options.staticDir }));
    const keyring = options.ownKeyring ? await startKeyring(folder) : undefined;
    const env: Record<string, string> = {
      HOME: home,
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      QUORLEN_TEST_SERVICE_BASE: options.serviceBase ?? double.url,
      QUORLEN_TEST_CA_FILE: resolve(options.certDir, 'ca.pem'),
      // Addresses the page hands to the desktop's browser are written here instead.
      QUORLEN_TEST_OPENED_LOG: join(folder, 'opened.log'),
      // A throwaway home gains nothing from a shader cache.
      ...(options.shaderCache ? {} : { MESA_SHADER_CACHE_DISABLE: 'true' }),
      ...(keyring ? { DBUS_SESSION_BUS_ADDRESS: keyring.address } : {}),
    };
    // A sanitizer build's settings, the audio server a flow started for the web view's audio
    // and the calls' timing trace reach the client whatever the driver passes on.
    for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'PULSE_SERVER', 'QUORLEN_CALL_TRACE'])
      if (process.env[name] !== undefined) env[name] = process.env[name];
    for (const name of ['HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME'])
      mkdirSync(env[name], { recursive: true });
    // The driver starts the client with its own environment, so the client's own comes from
    // a wrapper: its home and its double. The wrapper also tells the harness the client's
    // process id and, once it ended, its exit status.
    const quote = (text: string) => `'${text.replaceAll("'", `'\\''`)}'`;
    const wrapper = join(folder, 'client.sh');
    writeFileSync(
      wrapper,
      [
        '#!/bin/sh',
        ...Object.entries(env).map(([name, value]) => `export ${name}=${quote(value)}`),
        `cd ${quote(home)}`,
        `${quote(resolve(options.client))} "$@" &`,
        'child=$!',
        `echo $child > ${quote(join(folder, 'client.pid'))}`,
        "trap 'kill -TERM $child' TERM INT HUP",
        // A trapped signal ends the first wait early; the status is the client's own.
        'status=0; wait $child || status=$?',
        'while kill -0 $child 2>/dev/null; do status=0; wait $child || status=$?; done',
        // Written whole and then renamed, so the harness never reads a half-written status.
        `echo $status > ${quote(join(folder, 'client.status.part'))}`,
        `mv ${quote(join(folder, 'client.status.part'))} ${quote(join(folder, 'client.status'))}`,
        'exit $status',
        '',
      ].join('\n'),
      { mode: 0o755 },
    );

    const port = await freePort();
    const log = createWriteStream(join(output, `${options.name}-driver.log`));
    const driver = spawn(DRIVER, [`--port=${port}`, '--host=local'], { stdio: ['ignore', 'pipe', 'pipe'] });
    driver.stdout?.pipe(log);
    driver.stderr?.pipe(log);
    const driverUrl = `http://127.0.0.1:${port}`;
    try {
      await driverReady(driverUrl, driver);
    } catch (failure) {
      driver.kill();
      keyring?.stop();
      if (!options.double) await double.close();
      throw failure;
    }
    return new Desktop(double, driver, driverUrl, wrapper, folder, output, !options.double, keyring);
  }

  /** Starts the client under a new WebDriver session and waits for the shell's page to load. */
  async launch(): Promise<WebDriver> {
    if (this.session) throw new Error('the client is already running; quit it first');
    for (const file of ['client.pid', 'client.status']) rmSync(join(this.folder, file), { force: true });
    const capabilities = new Capabilities();
    capabilities.set('browserName', BROWSER_NAME);
    // With a binary named the driver adds no argument of its own.
    capabilities.set('webkitgtk:browserOptions', { binary: this.wrapper, args: ['--automation'] });
    const session = await new Builder().usingServer(this.driverUrl).withCapabilities(capabilities).build();
    this.session = session;
    this.clientPid = Number(readFileSync(join(this.folder, 'client.pid'), 'utf8').trim());
    await session.wait(
      async () =>
        (await session.getCurrentUrl()).startsWith('quorlen://localhost/') &&
        (await session.executeScript('return document.readyState')) === 'complete',
      60_000,
      'the shell page did not load',
    );
    return session;
  }

  /** The running client's process id. */
  pid(): number {
    if (this.clientPid === undefined && this.undriven && existsSync(join(this.folder, 'client.pid')))
      this.clientPid = Number(readFileSync(join(this.folder, 'client.pid'), 'utf8').trim());
    if (this.clientPid === undefined) throw new Error('no client is running');
    return this.clientPid;
  }

  /** The session of the running client. */
  running(): WebDriver {
    if (!this.session) throw new Error('no client is running');
    return this.session;
  }

  /**
   * Ends the session, which closes the window; resolves once the client ended by itself with
   * exit status 0, and fails otherwise.
   */
  async quit(ms = 15_000): Promise<void> {
    const session = this.session;
    if (!session) return;
    this.session = undefined;
    await session.quit();
    const pid = this.clientPid;
    this.clientPid = undefined;
    if (pid === undefined) return;
    const statusFile = join(this.folder, 'client.status');
    const until = Date.now() + ms;
    while (alive(pid) || !existsSync(statusFile)) {
      if (Date.now() > until) throw new Error(`the client (${pid}) did not end within ${ms} ms of the session's end`);
      await sleep(50);
    }
    const status = readFileSync(statusFile, 'utf8').trim();
    if (status !== '0') throw new Error(`the client ended with status ${status} when its session ended`);
  }

  /**
   * Starts the client without a driver (WebKit's driver ends its session when the page's
   * process dies, so what follows a lost page is watched this way): `pageScript` runs in every
   * page the client loads and reports through the test client's message handler; each line
   * the client prints comes to `onLine`.
   */
  launchUndriven(pageScript: string, onLine: (line: string) => void): void {
    if (this.session || this.clientPid !== undefined) throw new Error('the client is already running; quit it first');
    for (const file of ['client.pid', 'client.status']) rmSync(join(this.folder, file), { force: true });
    const script = join(this.folder, 'page-script.js');
    writeFileSync(script, pageScript);
    const child = spawn(this.wrapper, [], { env: { ...process.env, QUORLEN_TEST_PAGE_SCRIPT: script }, stdio: ['ignore', 'pipe', 'inherit'] });
    let rest = '';
    child.stdout?.on('data', (chunk: Buffer) => {
      const lines = (rest + chunk.toString('utf8')).split('\n');
      rest = lines.pop() ?? '';
      for (const line of lines) if (line.trim()) onLine(line);
    });
    this.undriven = child;
  }

  /** The process ids of the web processes that render the running client's page. */
  webProcesses(): number[] {
    const listed = execFileSync('ps', ['-o', 'pid=,stat=,comm=', '--ppid', String(this.pid())], { encoding: 'utf8' });
    return listed
      .split('\n')
      .map((line) => line.trim().split(/\s+/))
      // A killed process stays listed (as a zombie) until the client reaps it.
      .filter(([pid, stat, name]) => pid && !stat?.startsWith('Z') && name?.startsWith('WebKitWebProces'))
      .map(([pid]) => Number(pid));
  }

  /**
   * Waits for the client to end by itself (its window closed) with exit status 0, then lets
   * its driver session go.
   */
  async exited(ms = 15_000): Promise<void> {
    if (this.clientPid === undefined && this.undriven) this.clientPid = Number(readFileSync(join(this.folder, 'client.pid'), 'utf8').trim());
    this.undriven = undefined;
    const pid = this.pid();
    const session = this.session;
    this.session = undefined;
    this.clientPid = undefined;
    const statusFile = join(this.folder, 'client.status');
    const until = Date.now() + ms;
    while (alive(pid) || !existsSync(statusFile)) {
      if (Date.now() > until) throw new Error(`the client (${pid}) did not end within ${ms} ms`);
      await sleep(50);
    }
    await session?.quit().catch(() => undefined);
    const status = readFileSync(statusFile, 'utf8').trim();
    if (status !== '0') throw new Error(`the client ended with status ${status}`);
  }

  /** The addresses the page handed to the desktop's browser, in order. */
  openedExternally(): string[] {
    const log = join(this.folder, 'opened.log');
    return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
  }

  /** A PNG of the page as the view shows it, into the artifacts folder. */
  async screenshot(name: string): Promise<string> {
    if (!this.session) throw new Error('no client is running');
    const path = join(this.artifacts, name);
    writeFileSync(path, Buffer.from(await this.session.takeScreenshot(), 'base64'));
    return path;
  }

  /** Ends everything this desktop started; safe to call after a failure. */
  async close(): Promise<void> {
    if (this.undriven && this.clientPid === undefined && existsSync(join(this.folder, 'client.pid')))
      this.clientPid = Number(readFileSync(join(this.folder, 'client.pid'), 'utf8').trim());
    this.undriven = undefined;
    const pid = this.clientPid;
    try {
      await this.quit();
    } catch {
      // killed below
    }
    if (pid !== undefined && alive(pid)) process.kill(pid, 'SIGKILL');
    this.driver.kill();
    this.keyring?.stop();
    if (this.ownsDouble) await this.double.close();
    // WebKit's web process outlives the client for a few seconds and may still be writing
    // its shader cache; a folder left behind in the temporary folder fails no test.
    try {
      rmSync(this.folder, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch (failure) {
      console.warn(`left ${this.folder} behind: ${String(failure)}`);
    }
  }
}
