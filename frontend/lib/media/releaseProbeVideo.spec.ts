import { describe, expect, it } from 'vitest';
import { RELEASE_LIMIT_MS, releaseProbeVideo, type ProbeVideo } from './releaseProbeVideo.ts';

function fakeVideo(readyState: number, error: unknown = null) {
  const listeners = new Map<string, Set<() => void>>();
  const log: string[] = [];
  const video: ProbeVideo & { fire(type: string): void } = {
    readyState,
    error,
    addEventListener: (type, listener) => void (listeners.get(type) ?? listeners.set(type, new Set()).get(type)!).add(listener),
    removeEventListener: (type, listener) => void listeners.get(type)?.delete(listener),
    removeAttribute: (name) => void log.push(`remove ${name}`),
    load: () => void log.push('load'),
    fire: (type) => [...(listeners.get(type) ?? [])].forEach((listener) => listener()),
  };
  const timers: Array<{ run: () => void; ms: number; cleared: boolean }> = [];
  const clock = {
    set: (run: () => void, ms: number) => timers.push({ run, ms, cleared: false }) - 1,
    clear: (handle: unknown) => void (timers[handle as number]!.cleared = true),
  };
  return { video, log, timers, clock, listeners };
}

describe('releaseProbeVideo', () => {
  it('waits while the player may still be prerolling, then lets go once', () => {
    for (const settle of ['loadeddata', 'canplay', 'error']) {
      const { video, log, timers, clock, listeners } = fakeVideo(1);
      releaseProbeVideo(video, clock);
      expect(log, settle).toEqual([]);
      video.fire(settle);
      video.fire('canplay');
      expect(log, settle).toEqual(['remove src', 'load']);
      expect(timers[0]!.cleared, settle).toBe(true);
      expect([...listeners.values()].every((set) => set.size === 0), settle).toBe(true);
    }
  });

  it('lets go at the limit when the player never settles', () => {
    const { video, log, timers, clock } = fakeVideo(0);
    releaseProbeVideo(video, clock);
    expect(timers[0]!.ms).toBe(RELEASE_LIMIT_MS);
    timers[0]!.run();
    video.fire('loadeddata');
    expect(log).toEqual(['remove src', 'load']);
  });

  it('lets go at once when a frame is there or the player failed', () => {
    for (const [readyState, error] of [[2, null], [4, null], [1, { code: 4 }]] as const) {
      const { video, log, timers, clock } = fakeVideo(readyState, error);
      releaseProbeVideo(video, clock);
      expect(log).toEqual(['remove src', 'load']);
      expect(timers).toEqual([]);
    }
  });
});
