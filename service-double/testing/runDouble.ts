// The double as `scripts/run.sh` starts it: its own process running service-double/src/main.ts
// with the run command's switches, on a free port instead of 47443. A flow that uses it can
// set no state: it meets what a person trying the client meets.
import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');

export interface RunDouble {
  url: string;
  /** What the double printed, for a failure's report. */
  output(): string;
  close(): Promise<void>;
}

/** Starts the double with `args` (the run command passes --demo) and waits until it listens. */
export async function startRunDouble(certDir: string, args: string[] = ['--demo']): Promise<RunDouble> {
  const child: ChildProcess = spawn(resolve(root, 'node_modules/.bin/tsx'), ['service-double/src/main.ts', ...args], {
    cwd: root,
    env: { ...process.env, QUORLEN_CERT_DIR: certDir, QUORLEN_DOUBLE_PORT: '0' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let text = '';
  child.stdout?.on('data', (c: Buffer) => (text += c.toString()));
  child.stderr?.on('data', (c: Buffer) => (text += c.toString()));
  const url = await new Promise<string>((done, failed) => {
    const timer = setTimeout(() => failed(new Error(`the run command's double did not listen within 30 s:\n${text}`)), 30_000);
    const look = () => {
      const m = /service double listening on (https:\/\/\S+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        done(m[1]!);
      }
    };
    child.stdout?.on('data', look);
    child.once('exit', (code) => {
      clearTimeout(timer);
      failed(new Error(`the run command's double ended with ${code}:\n${text}`));
    });
  });
  return {
    url,
    output: () => text,
    close: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null || child.signalCode !== null) return done();
        child.once('exit', () => done());
        child.kill('SIGTERM');
      }),
  };
}
