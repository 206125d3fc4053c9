import { describe, expect, it } from 'vitest';
import { GOLDEN_OUTCOMES } from './golden.fixture.ts';
import { goldenSequence } from './golden.ts';

describe('the golden sequence of learning pulses', () => {
  it('gives exactly the pinned outcomes', () => {
    expect(goldenSequence()).toEqual(GOLDEN_OUTCOMES);
  });

  it('covers misses, duplicates, every source and rarity', () => {
    const text = GOLDEN_OUTCOMES.join('\n');
    for (const part of [' remembered ', ' forgotten ', ' journey ', ' - - - ', ' common ', ' rare ', ' epic ', ' mythic ']) {
      expect(text).toContain(part);
    }
    expect(GOLDEN_OUTCOMES.some((line) => / relic-\d+ [2-9] /.test(line))).toBe(true);
  });
});
