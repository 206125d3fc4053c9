import { describe, expect, it } from 'vitest';
import { audio_seek, audio_time, AUDIO_VOLUME_KEY, read_audio_volume, store_audio_volume } from './audioTime.ts';
import { carousel_arrows, carousel_step } from './carousel.ts';
import { audio_box, shared_height, visual_box } from './mediaBox.ts';

describe('media boxes', () => {
  it.each([
    { name: '4,000 × 3,000 limited by 430 high', w: 4000, h: 3000, max: 620, box: [573, 430] },
    { name: '4,000 × 1,000 at ratio 4', w: 4000, h: 1000, max: 620, box: [620, 155] },
    { name: '100 × 2,000 held at ratio 0.35', w: 100, h: 2000, max: 620, box: [100, 286] },
    { name: 'no dimensions: 16:9 at the widest', w: undefined, h: undefined, max: 620, box: [620, 349] },
    { name: 'zero height counts as unknown', w: 800, h: 0, max: 620, box: [620, 349] },
    { name: 'small image keeps its size', w: 120, h: 80, max: 620, box: [120, 80] },
    { name: 'carousel width', w: 1000, h: 1000, max: 320, box: [320, 320] },
    { name: 'quoted single', w: 1600, h: 900, max: 360, box: [360, 203] },
    { name: 'a wider maximum is still 620', w: 5000, h: 1000, max: 2000, box: [620, 155] },
    { name: 'a maximum below 1 is 1', w: 50, h: 50, max: 0, box: [1, 1] },
  ])('$name', ({ w, h, max, box }) => {
    const got = visual_box(w, h, max);
    expect([got.width, got.height]).toEqual(box);
    expect(got.height).toBeLessThanOrEqual(430);
  });

  it('carousel boxes of 200 and 300 high both take 300, the lower one widening by its ratio', () => {
    const media = [
      { kind: 'image', width: 400, height: 200 },
      { kind: 'image', width: 300, height: 300 },
      { kind: 'audio' },
    ];
    const height = shared_height(media, 320);
    expect(height).toBe(300);
    expect(visual_box(400, 200, 320, height)).toEqual({ width: 600, height: 300, ratio: 2, equalised: true });
    expect(visual_box(300, 300, 320, height)).toEqual({ width: 300, height: 300, ratio: 1, equalised: false });
  });

  it('shares no height with fewer than two visual media', () => {
    expect(shared_height([{ kind: 'image', width: 10, height: 10 }, { kind: 'audio' }], 320)).toBeNull();
  });

  it('audio boxes are 76 high within the maximum', () => {
    expect([audio_box().width, audio_box().height]).toEqual([620, 76]);
    expect(audio_box(280).width).toBe(280);
    expect(audio_box(900).width).toBe(620);
  });
});

describe('audio player', () => {
  it.each([
    [3725, '1:02:05'],
    [65, '01:05'],
    [0, '00:00'],
    [59.99, '00:59'],
    [3600, '1:00:00'],
    [-1, '00:00'],
    [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
  ])('%s s reads %s', (seconds, text) => {
    expect(audio_time(seconds)).toBe(text);
  });

  it('jumps and the slider stay within 0 and a known duration', () => {
    expect(audio_seek(-5, 100)).toBe(0);
    expect(audio_seek(115, 100)).toBe(100);
    expect(audio_seek(50, 100)).toBe(50);
    expect(audio_seek(15, Number.NaN)).toBeNull();
    expect(audio_seek(15, 0)).toBeNull();
  });

  it('keeps the volume under its key; missing, unreadable or failing storage means 1', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) } as Storage;
    expect(read_audio_volume(storage)).toBe(1);
    store_audio_volume(storage, 0.35);
    expect(store.get(AUDIO_VOLUME_KEY)).toBe('0.35');
    expect(read_audio_volume(storage)).toBe(0.35);
    store.set(AUDIO_VOLUME_KEY, 'loud');
    expect(read_audio_volume(storage)).toBe(1);
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } } as unknown as Storage;
    expect(read_audio_volume(broken)).toBe(1);
    expect(() => store_audio_volume(broken, 0.5)).not.toThrow();
  });
});

describe('carousel arrows', () => {
  it.each([
    { at: 0, previous: false, next: true },
    { at: 2, previous: false, next: true },
    { at: 3, previous: true, next: true },
    { at: 499, previous: true, next: false },
    { at: 497, previous: true, next: true },
    { at: 500, previous: true, next: false },
  ])('scrolled to $at of 500', ({ at, previous, next }) => {
    expect(carousel_arrows(at, 300, 800)).toEqual({ previous, next });
  });

  it('a row that fits shows neither arrow, and a step is at least 220', () => {
    expect(carousel_arrows(0, 300, 300)).toEqual({ previous: false, next: false });
    expect(carousel_step(200)).toBe(220);
    expect(carousel_step(500)).toBe(410);
  });
});
