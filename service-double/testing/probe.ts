// Drives the command probe (the real dispatcher without a window) against an in-process
// service double. Used by the integration suites under native/*/tests/*.itest.ts.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { startServiceDouble, type ServiceDouble } from '../src/server.ts';

export interface Answer {
  ok?: unknown;
  error?: string;
  probeError?: string;
}

export const certDir = (): string => process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
export const probePath = (): string =>
  process.env.QUORLEN_PROBE ?? resolve('build/native/app/probe/quorlen_probe');

export function startDouble(): Promise<ServiceDouble> {
  return startServiceDouble({ port: 0, certDir: certDir() });
}

export interface ProbeOptions {
  /** Service address; defaults to the double's. */
  serviceBase?: string;
  /** HOME for the probe; a fresh temporary folder when absent. */
  home?: string;
  env?: Record<string, string>;
}

export class Probe {
  readonly home: string;
  #child: ChildProcessWithoutNullStreams;
  #pending: Array<(a: Answer) => void> = [];
  #ownsHome: boolean;
  #queue: Promise<unknown> = Promise.resolve();
  /** The last answer line exactly as the probe wrote it: the text the page would receive. */
  lastText = '';

  constructor(double: ServiceDouble | undefined, options: ProbeOptions = {}) {
    this.#ownsHome = options.home === undefined;
    this.home = options.home ?? mkdtempSync(join(tmpdir(), 'quorlen-probe-'));
    this.#child = spawn(probePath(), [], {
      env: {
        ...process.env,
        HOME: this.home,
        XDG_CONFIG_HOME: join(this.home, '.config'),
        XDG_CACHE_HOME: join(this.home, '.cache'),
        XDG_DATA_HOME: join(this.home, '.local/share'),
        QUORLEN_PROBE_SERVICE_BASE: options.serviceBase ?? double?.url ?? 'https://127.0.0.1:1',
        QUORLEN_PROBE_CA_FILE: join(certDir(), 'ca.pem'),
        ...options.env,
      },
    });
    this.#child.stderr.on('data', (d: Buffer) => process.stderr.write(d));
    const lines = createInterface({ input: this.#child.stdout });
    lines.on('line', (line) => {
      const next = this.#pending.shift();
      this.lastText = line;
      next?.(JSON.parse(line) as Answer);
    });
  }

  /** The probe's process id, to read its memory from /proc. */
  get pid(): number {
    return this.#child.pid ?? 0;
  }

  /** Whether the probe process is still running. */
  get running(): boolean {
    return this.#child.exitCode === null && this.#child.signalCode === null;
  }

  /** The events sent to the page since the last call (the call connections' events). */
  async events(): Promise<Record<string, unknown>[]> {
    const answer = (await this.#send({ probeEvents: true })) as unknown as { events: Record<string, unknown>[] };
    return answer.events;
  }

  #send(request: unknown): Promise<Answer> {
    return this.#sendLine(JSON.stringify(request));
  }

  #sendLine(line: string): Promise<Answer> {
    const run = () =>
      new Promise<Answer>((resolveAnswer) => {
        this.#pending.push(resolveAnswer);
        this.#child.stdin.write(line + '\n');
      });
    const result = this.#queue.then(run, run);
    this.#queue = result;
    return result;
  }

  call(cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
    return this.#send({ cmd, args });
  }

  /** Arguments written as JSON text, for values JavaScript numbers cannot hold. */
  callArgsText(cmd: string, argsText: string): Promise<Answer> {
    return this.#sendLine(`{"cmd":${JSON.stringify(cmd)},"args":${argsText}}`);
  }

  callRaw(cmd: string, body: Uint8Array, headers: Record<string, string>): Promise<Answer> {
    return this.#send({ cmd, bodyBase64: Buffer.from(body).toString('base64'), headers });
  }

  /** The value of a successful answer; throws with the sentence otherwise. */
  async ok<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const a = await this.call(cmd, args);
    if (a.error !== undefined || a.probeError !== undefined)
      throw new Error(`${cmd} failed: ${a.error ?? a.probeError}`);
    return a.ok as T;
  }

  /** Ends the probe at once (SIGKILL), whatever it is doing; calls in flight stay unanswered. */
  async kill(): Promise<void> {
    // Lines still queued for it can no longer be written.
    this.#child.stdin.on('error', () => {});
    if (this.#child.exitCode !== null || this.#child.signalCode !== null) return;
    const exited = new Promise((r) => this.#child.once('exit', r));
    this.#child.kill('SIGKILL');
    await exited;
  }

  async close(): Promise<void> {
    this.#child.stdin.end();
    await new Promise((r) => this.#child.once('exit', r));
    if (this.#ownsHome) rmSync(this.home, { recursive: true, force: true });
  }
}
