// A broken or hostile service or storage node: replies nested beyond reason, larger than any
// record, or without end. Each gets its road's sentence, the probe stays up and answers the
// next command, and the memory it took goes back. Run on its own: `npx vitest run --project
// integration native/app/tests/hostile_replies.itest.ts` (it prints the memory figures).
import { readFileSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ScriptedReply, ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { INVALID_RESPONSE, REJECTED, register } from '../../../service-double/testing/service_road.ts';

const DEEP = 100_000;
const MiB = 1024 * 1024;

const deepArrays = (depth: number) => '['.repeat(depth) + ']'.repeat(depth);
const deepObjects = (depth: number) => '{"a":'.repeat(depth) + '1' + '}'.repeat(depth);

// Resident and peak resident memory of the probe, in MiB; the peak restarts from now.
function memory(pid: number): { rss: number; peak: number } {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
  return { rss: kib('VmRSS') / 1024, peak: kib('VmHWM') / 1024 };
}
const restartPeak = (pid: number) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

// A session list of `bytes` bytes, valid JSON throughout.
function sessionList(bytes: number): string {
  const entry = JSON.stringify({ id: '0f8fad5b-d9cb-469f-a165-70867728950e', current: false, device: 'x'.repeat(200), lastSeenAt: 1 });
  return '[' + Array.from({ length: Math.ceil(bytes / (entry.length + 1)) }, () => entry).join(',') + ']';
}

describe('hostile replies', () => {
  let double: ServiceDouble;
  let probe: Probe;
  const figures: string[] = [];

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
    await register(probe, double, 'hostile');
  });
  afterAll(async () => {
    console.log(`hostile replies, probe memory in MiB:\n${figures.join('\n')}`);
    await probe.close();
    await double.close();
  });

  // Answers `cmd` with `reply`; the probe must answer with `answer`, then answer auth_me.
  async function hostile(name: string, cmd: string, args: Record<string, unknown>, method: string, path: string, reply: ScriptedReply, answer: unknown) {
    await probe.ok('auth_me');
    const before = memory(probe.pid).rss;
    restartPeak(probe.pid);
    double.script(method, path, reply);
    expect(await probe.call(cmd, args), name).toEqual(answer);
    const { peak } = memory(probe.pid);
    // The next command is answered (and, after a large reply, the memory is handed back).
    expect(await probe.ok('auth_me'), name).toMatchObject({ username: 'hostile' });
    expect(probe.running, name).toBe(true);
    const after = memory(probe.pid).rss;
    figures.push(`${name}: before ${before.toFixed(0)}, peak ${peak.toFixed(0)}, after ${after.toFixed(0)}`);
    return { before, peak, after };
  }

  it('refuses deep nesting on every road before building anything from it', { timeout: 120_000 }, async () => {
    const roads: Array<[string, string, string, string, string, unknown]> = [
      // The free road: the reply handed to the page as it came.
      ['session list of nested objects', 'auth_sessions', 'GET', '/api/auth/sessions', `[${deepObjects(DEEP)}]`, { error: INVALID_RESPONSE }],
      ['bootstrap with a nested extra field', 'sarnet_bootstrap', 'GET', '/api/sarnet/bootstrap', `{"spaces":[],"extra":${deepArrays(DEEP)}}`, { error: INVALID_RESPONSE }],
      // A typed record skipping an unknown field.
      ['user with a nested extra field', 'auth_me', 'GET', '/api/auth/me', `{"user":{"id":"u","username":"x"},"extra":${deepArrays(DEEP)}}`, { error: INVALID_RESPONSE }],
    ];
    for (const [name, cmd, method, path, body] of roads)
      await hostile(name, cmd, {}, method, path, { status: 200, body }, roads.find((r) => r[0] === name)![5]);
    // The error road reads the service's own sentence from a refused request's body.
    await hostile('error reply nested', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 400, body: `{"error":${deepArrays(DEEP)}}` }, { error: REJECTED });
    // Just within the limit is still read.
    await hostile('nested 256 levels', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, body: deepArrays(256) }, { ok: JSON.parse(deepArrays(256)) });
    await hostile('nested 257 levels', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, body: deepArrays(257) }, { error: INVALID_RESPONSE });
    // The page's own arguments reach the dispatcher as text in the client: refused there past
    // the limit (args_test.cpp); the probe's own request line is not that road.
    expect(await probe.ok('auth_me')).toMatchObject({ username: 'hostile' });
  });

  it('refuses a node reply nested without end on the storage-move road', async () => {
    const path = '/v1/storage/move/private/items/a.bin';
    double.script('PUT', path, { status: 409, body: `{"error":${deepObjects(DEEP)}}` });
    const answer = await probe.call('dovrin_storage_move_upload', {
      input: {
        bodyBase64: 'AAEC', chunkLength: 3, contentType: 'application/octet-stream', origin: double.url, path,
        storageMetadata: 'eyJraW5kIjoiZmlsZSJ9', storageMove: '0f8fad5b-d9cb-469f-a165-70867728950e', ticket: 'A'.repeat(43),
      },
    });
    expect(answer).toEqual({ ok: { error: 'Dovrin request failed (409).', ok: false, status: 409 } });
    expect(await probe.ok('auth_me')).toMatchObject({ username: 'hostile' });
  });

  it('stops reading a reply at its limit and gives the memory back', async () => {
    const large = await hostile('50 MB session list', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, body: sessionList(50 * 1000 * 1000) }, { error: INVALID_RESPONSE });
    expect(large.peak - large.before).toBeLessThan(120);
    expect(large.after - large.before).toBeLessThan(40);
    const fast = await hostile('endless body, fast', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, endless: { bytes: MiB, everyMs: 16 } }, { error: INVALID_RESPONSE });
    expect(fast.peak - fast.before).toBeLessThan(120);
    expect(fast.after - fast.before).toBeLessThan(40);
    // Within the limit: read whole. (Its memory is not all handed back yet: see the README.)
    const within = await hostile('6 MB session list', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, body: sessionList(6 * 1000 * 1000) }, { ok: expect.any(Array) });
    expect(within.peak - within.before).toBeLessThan(120);
  }, 120_000);

  it('ends an endless slow body with the request time limit', async () => {
    const slow = await hostile('endless body, one byte a second', 'auth_sessions', {}, 'GET', '/api/auth/sessions', { status: 200, endless: { bytes: 1, everyMs: 1000 } }, { error: INVALID_RESPONSE });
    expect(slow.after - slow.before).toBeLessThan(20);
  }, 45_000);
});
