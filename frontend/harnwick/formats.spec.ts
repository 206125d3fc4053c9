import { describe, expect, it } from 'vitest';
import { CapacityFiguresCache, capacityFigures } from './figures.ts';
import { bytes, calendarDate, clockTime, compact, percentOf, plainNumber, relativeTime } from './formats.ts';
import { CAPACITY, usage } from './testing.ts';

describe('bytes', () => {
  it.each([
    { value: 0, text: '0 B' },
    { value: 400, text: '400 B' },
    { value: 999.6, text: '1000 B' },
    { value: 1_000, text: '1 KB' },
    { value: 1_400, text: '1 KB' },
    { value: 1_500, text: '2 KB' },
    { value: 999_999, text: '1000 KB' },
    { value: 1_000_000, text: '1.0 MB' },
    { value: 12_582_912, text: '12.6 MB' },
    { value: 5_368_709_120, text: '5.4 GB' },
    { value: 2_345_000_000_000, text: '2.35 TB' },
    { value: null, text: 'Unavailable' },
  ])('$value → "$text"', ({ value, text }) => {
    expect(bytes(value)).toBe(text);
  });
});

describe('numbers in English', () => {
  it.each([
    { value: 0, compact: '0', plain: '0' },
    { value: 999, compact: '999', plain: '999' },
    { value: 1_234, compact: '1.2K', plain: '1,234' },
    { value: 54_000, compact: '54K', plain: '54,000' },
    { value: 1_250_000, compact: '1.3M', plain: '1,250,000' },
    { value: 3.14159, compact: '3.1', plain: '3.14' },
  ])('$value: compact "$compact", number "$plain"', (row) => {
    expect(compact(row.value, 'en-US')).toBe(row.compact);
    expect(plainNumber(row.value, 'en-US')).toBe(row.plain);
  });
});

describe('relative time', () => {
  const now = 1_700_000_000_000;
  const ago = (seconds: number) => now / 1000 - seconds;
  it.each([
    { at: 0, text: 'Never' },
    { at: now / 1000 + 3_600, text: 'Just now' },
    { at: ago(59), text: 'Just now' },
    { at: ago(60), text: '1m ago' },
    { at: ago(3_599), text: '59m ago' },
    { at: ago(3_600), text: '1h ago' },
    { at: ago(86_399), text: '23h ago' },
    { at: ago(86_400), text: '1d ago' },
    { at: ago(10 * 86_400 + 5), text: '10d ago' },
  ])('$at → "$text"', ({ at, text }) => {
    expect(relativeTime(at, now)).toBe(text);
  });
});

describe('dates and clock times', () => {
  it('reads service seconds, not milliseconds', () => {
    expect(calendarDate(1_700_000_000, 'en-GB', 'UTC')).toBe('14 Nov 2023');
    expect(clockTime(1_700_000_000, 'en-GB', 'UTC')).toBe('22:13 UTC');
  });
});

describe('percentages', () => {
  it.each([
    { used: 5, limit: 0, percent: 100 },
    { used: 0, limit: 0, percent: 0 },
    { used: 150, limit: 100, percent: 100 },
    { used: -5, limit: 100, percent: 0 },
    { used: 25, limit: 200, percent: 12.5 },
  ])('$used of $limit → $percent', ({ used, limit, percent }) => {
    expect(percentOf(used, limit)).toBe(percent);
  });

  it('fills the ring by the share of the daily requests and writes one decimal', () => {
    const figures = capacityFigures(CAPACITY, usage({ worker: { requestsToday: 54_321 } }), { locale: 'en-US' });
    expect(figures.ring.percentText).toBe('54.3%');
    expect(figures.ring.degrees).toBeCloseTo(195.5556, 3);
    expect(figures.ring.used).toBe('54.3K');
    expect(figures.ring.limit).toBe('of 100K');
  });

  it('shows usage over its limit as a full ring', () => {
    const figures = capacityFigures(CAPACITY, usage({ worker: { requestsToday: 250_000 } }), { locale: 'en-US' });
    expect(figures.ring.percentText).toBe('100.0%');
    expect(figures.ring.degrees).toBe(360);
  });

  it('writes the TURN relay share with three decimals and the free egress left', () => {
    const capacity = { ...CAPACITY, turn: { egressBytesMonthly: 1_000_000_000_000, overageUsdPerGb: 2 } };
    const figures = capacityFigures(capacity, usage({ turn: { egressBytesThisMonth: 1_234_567_890 } }), { locale: 'en-US' });
    expect(figures.turn.notes).toEqual(['0.123% used', '0 avg connections', '$2.00/GB after free tier']);
    expect(figures.turn.facts[0]).toEqual({ value: '998.8 GB', label: 'free egress left' });
    expect(figures.turn.meter).toMatchObject({ label: 'Billable egress', used: '1.2 GB', limit: '1.00 TB' });
  });

  it('shows the placeholder figures while no usage has arrived', () => {
    const figures = capacityFigures(CAPACITY, null, { locale: 'en-US', nowMs: 1_700_000_000_000 });
    expect(figures.ring.percentText).toBe('0.0%');
    expect(figures.sampled).toBe('Sampled Never · refreshes at most once per minute');
    expect(figures.database.meters.map((m) => m.percent)).toEqual([0, 0, 0]);
  });
});

describe('CapacityFiguresCache', () => {
  it('keeps the figures of equal records and writes them again when a figure changes', () => {
    const cache = new CapacityFiguresCache();
    const now = 1_700_000_000_000;
    const sampled = { ...usage(), sampledAt: now / 1000 };
    const first = cache.figures(CAPACITY, sampled, { nowMs: now, locale: 'en-US' });
    expect(cache.figures(structuredClone(CAPACITY), structuredClone(sampled), { nowMs: now + 1000, locale: 'en-US' })).toBe(first);
    const later = cache.figures(CAPACITY, sampled, { nowMs: now + 180_000, locale: 'en-US' });
    expect(later.sampled).toBe('Sampled 3m ago · refreshes at most once per minute');
    expect(later.ring).toBe(first.ring);
    const busier = cache.figures(CAPACITY, { ...sampled, worker: { ...sampled.worker, requestsToday: 50_000 } }, { nowMs: now, locale: 'en-US' });
    expect(busier.ring.percentText).toBe('50.0%');
  });
});
