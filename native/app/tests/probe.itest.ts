import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';

describe('command probe', () => {
  let double: ServiceDouble;
  let probe: Probe;
  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  it('answers unknown names with the not-found sentence, in request order', async () => {
    const answers = await Promise.all(['auth_me ', 'AUTH_ME', ''].map((n) => probe.call(n)));
    expect(answers).toEqual([
      { error: 'Command auth_me  not found' },
      { error: 'Command AUTH_ME not found' },
      { error: 'Command  not found' },
    ]);
  });
});
