// What the flow's private audio server (audio-server.sh) sees of the client: the captures it
// holds open, and what it plays on the null sink, read from the sink's monitor.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';

/** The null sink the audio server starts with, its default output. */
export const SINK = 'quorlen_test';
const RATE = 48_000;

function server(): string {
  const address = process.env.PULSE_SERVER;
  if (!address) throw new Error('PULSE_SERVER is not set: source tests/desktop/audio-server.sh first');
  return address;
}

/** The audio server's open captures (source outputs), one line each. */
export function captures(): string[] {
  const text = execFileSync('pactl', [`--server=${server()}`, 'list', 'short', 'source-outputs'], { encoding: 'utf8' });
  return text.split('\n').filter((line) => line.trim() !== '');
}

/** Adds a null sink (a second output for the speaker choice); the first stays the default. */
export function addSink(name: string, description: string): void {
  execFileSync('pactl', [`--server=${server()}`, 'load-module', 'module-null-sink', `sink_name=${name}`, `rate=${RATE}`, `sink_properties=device.description=${description}`]);
  execFileSync('pactl', [`--server=${server()}`, 'set-default-sink', SINK]);
}

/** The audio server's playback streams: the process each says it belongs to, and its sink. */
export function playbackStreams(): { pid: number | null; sink: string }[] {
  const list = (what: string) => JSON.parse(execFileSync('pactl', [`--server=${server()}`, '--format=json', 'list', what], { encoding: 'utf8' })) as Record<string, unknown>[];
  const sinks = new Map(list('sinks').map((sink) => [sink.index, sink.name as string]));
  return list('sink-inputs').map((input) => {
    const pid = Number((input.properties as Record<string, string> | undefined)?.['application.process.id']);
    return { pid: Number.isInteger(pid) ? pid : null, sink: sinks.get(input.sink) ?? String(input.sink) };
  });
}

/**
 * A recording of a null sink's monitor (the default one unless named) from start to stop. The null sink renders in blocks
 * as long as the latency its streams ask for (2 s for a stream that asks for nothing), and a
 * monitor recording gets nothing between blocks: a short recording started late can read
 * nothing at all. A recording that runs throughout, asking for a short latency, makes the sink
 * render short blocks, so each block arrives about when it was played.
 */
export class MonitorRecording {
  readonly #process: ChildProcess;
  readonly #chunks: { at: number; samples: Int16Array }[] = [];
  #rest: Buffer = Buffer.alloc(0);

  constructor(sink = SINK) {
    this.#process = spawn(
      'parec',
      [`--server=${server()}`, `--device=${sink}.monitor`, '--format=s16le', `--rate=${RATE}`, '--channels=1', '--latency-msec=20', '--raw'],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    this.#process.stdout!.on('data', (data: Buffer) => {
      const bytes = Buffer.concat([this.#rest, data]);
      const whole = bytes.length - (bytes.length % 2);
      this.#rest = bytes.subarray(whole);
      const samples = new Int16Array(whole / 2);
      for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readInt16LE(i * 2);
      const now = Date.now();
      this.#chunks.push({ at: now, samples });
      while (this.#chunks.length > 0 && this.#chunks[0]!.at < now - 20_000) this.#chunks.shift();
    });
  }

  /**
   * The RMS (full scale 1) of what arrives in the next `ms`, with its sample count, and the RMS
   * of its loudest 10 ms: a short sound anywhere in a long window shows in `loudest` whatever
   * the window's length.
   */
  async level(ms = 1000): Promise<{ rms: number; samples: number; loudest: number }> {
    const from = Date.now();
    await new Promise((done) => setTimeout(done, ms));
    return this.since(from);
  }

  /**
   * Listens in windows of `ms` until one's level is above `threshold`, at most `windows` of them;
   * answers the last window's level. For sound that a busy machine takes a few seconds to bring
   * back (after undeafening, a renegotiation, an ICE restart).
   */
  async levelAbove(threshold: number, ms: number, windows = 4): Promise<{ rms: number; samples: number; loudest: number }> {
    let heard = await this.level(ms);
    for (let window = 1; window < windows && heard.rms <= threshold; window += 1) heard = await this.level(ms);
    return heard;
  }

  /**
   * Waits until a 10 ms stretch since `from` is louder than `threshold`, or `ms` have passed;
   * answers the level since `from` as `level` does. For a short sound whose start depends on
   * how fast a busy machine answers a click.
   */
  async heardSince(from: number, threshold: number, ms: number): Promise<{ rms: number; samples: number; loudest: number }> {
    const until = Date.now() + ms;
    for (;;) {
      const measured = this.since(from);
      if (measured.loudest > threshold || Date.now() >= until) return measured;
      await new Promise((done) => setTimeout(done, 250));
    }
  }

  since(from: number): { rms: number; samples: number; loudest: number } {
    const window = RATE / 100;
    let sum = 0;
    let count = 0;
    let windowSum = 0;
    let inWindow = 0;
    let loudest = 0;
    for (const chunk of this.#chunks) {
      if (chunk.at <= from) continue;
      for (const sample of chunk.samples) {
        const power = (sample / 32768) ** 2;
        sum += power;
        windowSum += power;
        inWindow += 1;
        if (inWindow === window) {
          loudest = Math.max(loudest, Math.sqrt(windowSum / window));
          windowSum = 0;
          inWindow = 0;
        }
      }
      count += chunk.samples.length;
    }
    return { rms: count === 0 ? 0 : Math.sqrt(sum / count), samples: count, loudest };
  }

  stop(): void {
    this.#process.kill();
  }
}
