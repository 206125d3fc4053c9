import { describe, expect, it } from 'vitest';
import { CATCH_UP_EVERY_TICKS, CATCH_UP_QUIET_TICKS, CatchUpSource, type CatchUpTimers } from './catchUpSource.ts';

// A small audio graph: sources record what they feed; the analyser reads a level the test sets.
class FakeNode {
  readonly outputs = new Set<FakeNode>();
  connect(target: FakeNode): FakeNode {
    this.outputs.add(target);
    return target;
  }
  disconnect(): void {
    this.outputs.clear();
  }
}

class FakeContext {
  state = 'running';
  level = 0;
  readonly sources: FakeNode[] = [];
  createAnalyser() {
    const context = this;
    return Object.assign(new FakeNode(), {
      fftSize: 0,
      getFloatTimeDomainData(samples: Float32Array) {
        samples.fill(0);
        samples[7] = -context.level;
      },
    });
  }
  createMediaStreamSource(): FakeNode {
    const node = new FakeNode();
    this.sources.push(node);
    return node;
  }
}

class ManualTimers implements CatchUpTimers {
  tick: (() => void) | null = null;
  every(_ms: number, tick: () => void): () => void {
    this.tick = tick;
    return () => (this.tick = null);
  }
}

function rig(trackState = 'live') {
  const context = new FakeContext();
  const target = new FakeNode();
  const timers = new ManualTimers();
  const stream = { getAudioTracks: () => [{ readyState: trackState }] } as unknown as MediaStream;
  const source = new CatchUpSource(context as unknown as AudioContext, stream, target as unknown as AudioNode, timers);
  const feeding = () => context.sources.filter((s) => s.outputs.has(target));
  /** Runs ticks at the given levels; answers the ticks (1-based) after which a fresh source fed the target. */
  const run = (levels: number[]) => {
    const swaps: number[] = [];
    levels.forEach((level, i) => {
      context.level = level;
      const before = context.sources.length;
      timers.tick?.();
      if (context.sources.length > before) swaps.push(i + 1);
      expect(feeding()).toHaveLength(1);
    });
    return swaps;
  };
  return { context, target, timers, source, feeding, run };
}

const quiet = (n: number) => Array<number>(n).fill(0.001);
const loud = (n: number) => Array<number>(n).fill(0.5);

describe('CatchUpSource', () => {
  it.each([
    { name: 'quiet throughout: a swap once the spacing has passed, then again after as long', levels: quiet(2 * CATCH_UP_EVERY_TICKS), swaps: [CATCH_UP_EVERY_TICKS, 2 * CATCH_UP_EVERY_TICKS] },
    { name: 'loud throughout: never', levels: loud(3 * CATCH_UP_EVERY_TICKS), swaps: [] },
    {
      name: 'speech up to the spacing: only after a full quiet stretch',
      levels: [...loud(CATCH_UP_EVERY_TICKS), ...quiet(CATCH_UP_QUIET_TICKS)],
      swaps: [CATCH_UP_EVERY_TICKS + CATCH_UP_QUIET_TICKS],
    },
    {
      name: 'a loud tick restarts the quiet stretch',
      levels: [...quiet(CATCH_UP_EVERY_TICKS - 1), ...loud(1), ...quiet(CATCH_UP_QUIET_TICKS - 1), ...loud(1), ...quiet(CATCH_UP_QUIET_TICKS)],
      swaps: [CATCH_UP_EVERY_TICKS + 2 * CATCH_UP_QUIET_TICKS],
    },
  ])('$name', ({ levels, swaps }) => {
    const { run, context } = rig();
    expect(context.sources).toHaveLength(1);
    expect(run(levels)).toEqual(swaps);
  });

  it('swaps nothing while the context is not running or the track has ended', () => {
    const suspended = rig();
    suspended.context.state = 'suspended';
    expect(suspended.run(quiet(2 * CATCH_UP_EVERY_TICKS))).toEqual([]);
    const ended = rig('ended');
    expect(ended.run(quiet(2 * CATCH_UP_EVERY_TICKS))).toEqual([]);
  });

  it('leaves the target unfed and stops reading once closed', () => {
    const { source, feeding, timers } = rig();
    source.close();
    expect(feeding()).toHaveLength(0);
    expect(timers.tick).toBeNull();
  });
});
