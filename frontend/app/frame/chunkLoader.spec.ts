import { describe, expect, it } from 'vitest';
import { ChunkLoader } from './chunkLoader.svelte.ts';

/** A loader whose answers the test gives, one fetch at a time. */
function scripted() {
  const calls: string[] = [];
  const settle: ((ok: boolean) => void)[] = [];
  const loader = (name: string) => () => {
    calls.push(name);
    return new Promise<string>((resolve, reject) =>
      settle.push((ok) => (ok ? resolve(`${name} view`) : reject(new TypeError('Failed to fetch dynamically imported module')))),
    );
  };
  // Idle work runs when the test says so.
  const idle: (() => void)[] = [];
  const chunks = new ChunkLoader({ pelta: loader('pelta'), tamsel: loader('tamsel') }, (work) => idle.push(work));
  const runIdle = async () => {
    while (idle.length > 0) idle.shift()!();
    await Promise.resolve();
  };
  return { chunks, calls, settle, runIdle };
}

describe('ChunkLoader', () => {
  it('shows a failed load, keeps it failed, and serves the code after a retry', async () => {
    const { chunks, calls, settle } = scripted();
    const first = chunks.load('pelta');
    expect(chunks.status('pelta')).toBe('loading');
    settle[0](false);
    await first;
    expect(chunks.status('pelta')).toBe('failed');
    expect(chunks.get('pelta')).toBeNull();
    const retry = chunks.load('pelta');
    expect(chunks.status('pelta')).toBe('loading');
    settle[1](true);
    await retry;
    expect(chunks.status('pelta')).toBe('ready');
    expect(chunks.get('pelta')).toBe('pelta view');
    await chunks.load('pelta');
    expect(calls).toEqual(['pelta', 'pelta']);
  });

  it('fetches once for loads that overlap', async () => {
    const { chunks, calls, settle } = scripted();
    const a = chunks.load('tamsel');
    const b = chunks.load('tamsel');
    settle[0](true);
    await Promise.all([a, b]);
    expect(calls).toEqual(['tamsel']);
    expect(chunks.get('tamsel')).toBe('tamsel view');
  });

  it('prefetches one part per idle moment, and a prefetch that fails leaves no failure shown', async () => {
    const { chunks, calls, settle, runIdle } = scripted();
    chunks.prefetch();
    expect(calls).toEqual([]);
    await runIdle();
    expect(calls).toEqual(['pelta']);
    settle[0](false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(chunks.status('pelta')).toBe('idle');
    await runIdle();
    expect(calls).toEqual(['pelta', 'tamsel']);
    // The user opens the area while its prefetch is under way: that failure is shown.
    const opened = chunks.load('tamsel');
    expect(chunks.status('tamsel')).toBe('loading');
    settle[1](false);
    await opened;
    expect(chunks.status('tamsel')).toBe('failed');
  });

  it('hands an area a live view of one part: a prefetch under way becomes the area\'s load', async () => {
    const { chunks, calls, settle, runIdle } = scripted();
    const part = chunks.part('tamsel');
    chunks.prefetch();
    await runIdle();
    settle[0](true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    await runIdle();
    expect(calls).toEqual(['pelta', 'tamsel']);
    expect([part.status, part.value]).toEqual(['idle', null]);
    const opened = part.load();
    expect(part.status).toBe('loading');
    settle[1](true);
    await opened;
    expect([part.status, part.value]).toEqual(['ready', 'tamsel view']);
    expect(calls).toEqual(['pelta', 'tamsel']);
  });
});
