import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StrellAttachment, StrellQuote } from '../posts.ts';
import { estimate_post_height, is_collapsed, line_count, quote_height } from './estimate.ts';
import { MediaScheduler } from './mediaScheduler.ts';
import { back_label, keep_present, open_quoted, pop } from './postPages.ts';
import { like_label, post_time_iso, post_time_label } from './postTime.ts';
import { layout, list_range, wants_more } from './windowing.ts';

const image = (width?: number, height?: number, id = 'a'): StrellAttachment => ({ id, kind: 'image', mimeType: 'image/png', name: 'p.png', size: 1, width, height });
const audio = (id = 'au'): StrellAttachment => ({ id, kind: 'audio', mimeType: 'audio/mpeg', name: 's.mp3', size: 1 });
const quote = (body: string, attachments: StrellAttachment[] = []): StrellQuote => ({ id: 'q', nodeId: 'n', space: 'public', author: 'a', body, createdAt: 0, attachments });

describe('line counts', () => {
  it.each([
    { text: '', lines: 0 },
    { text: 'one', lines: 1 },
    { text: 'a\nb', lines: 2 },
    { text: 'a\r\nb\rc', lines: 3 },
    { text: '\n', lines: 2 },
    { text: 'x'.repeat(58), lines: 1 },
    { text: 'x'.repeat(59), lines: 2 },
    // 58 emoji are 116 UTF-16 units but 58 code points: one line.
    { text: '😀'.repeat(58), lines: 1 },
    { text: '😀'.repeat(59), lines: 2 },
    { text: `${'x'.repeat(120)}\n\nend`, lines: 5 },
  ])('$lines lines: $text', ({ text, lines }) => {
    expect(line_count(text)).toBe(lines);
  });

  it('quoted posts wrap at 70', () => {
    expect(line_count('x'.repeat(70), 70)).toBe(1);
    expect(line_count('x'.repeat(71), 70)).toBe(2);
  });

  it('more than 10 lines collapse: 11 short lines do, 10 do not', () => {
    expect(is_collapsed(Array(11).fill('hi').join('\n'))).toBe(true);
    expect(is_collapsed(Array(10).fill('hi').join('\n'))).toBe(false);
  });
});

describe('post height estimates', () => {
  it.each([
    { name: 'empty post', post: { body: '', attachments: [] }, height: 91 },
    { name: 'one line', post: { body: 'hello', attachments: [] }, height: 111 },
    { name: '11 short lines: 10 shown and the collapse control', post: { body: Array(11).fill('x').join('\n'), attachments: [] }, height: 91 + 200 + 35 },
    { name: 'one 4000 × 1000 image: box 620 × 155', post: { body: '', attachments: [image(4000, 1000)] }, height: 113 + 155 },
    { name: 'one image without dimensions: 16:9 at 620', post: { body: 'hi', attachments: [image()] }, height: 113 + 20 + 349 },
    { name: 'several: the tallest at 320', post: { body: '', attachments: [image(1000, 1000, 'a'), image(1000, 500, 'b'), audio()] }, height: 113 + 320 },
    { name: 'audio alone', post: { body: '', attachments: [audio()] }, height: 113 + 76 },
    { name: 'quote with text', post: { body: '', attachments: [], quote: quote('q') }, height: 91 + 76 + 8 + 15 },
    { name: 'empty quote counts one line', post: { body: '', attachments: [], quote: quote('') }, height: 91 + 76 + 8 + 15 },
    { name: 'quote with media only', post: { body: '', attachments: [], quote: quote('', [image(1600, 900)]) }, height: 91 + 76 + 10 + 203 },
    { name: 'quote with text and two media at 280', post: { body: '', attachments: [], quote: quote('q', [image(1000, 1000, 'a'), image(10, 10, 'b')]) }, height: 91 + 76 + 8 + 15 + 10 + 280 },
  ])('$name', ({ post, height }) => {
    expect(estimate_post_height(post)).toBe(height);
  });

  it('uses remembered dimensions for media that declare none, and the declared ones first', () => {
    const remembered = () => ({ width: 400, height: 400 });
    expect(estimate_post_height({ body: '', attachments: [image()] }, remembered)).toBe(113 + 400);
    expect(estimate_post_height({ body: '', attachments: [image(4000, 1000)] }, remembered)).toBe(113 + 155);
    expect(quote_height(quote('', [image()]), remembered)).toBe(76 + 10 + 360);
  });
});

describe('card texts', () => {
  it.each([
    [false, 0, 'Like post (0 likes)'],
    [false, 1, 'Like post (1 like)'],
    [true, 1, 'Unlike post (1 like)'],
    [true, 2, 'Unlike post (2 likes)'],
  ] as const)('liked %s with %s', (liked, count, name) => {
    expect(like_label(liked, count)).toBe(name);
  });

  it('shows hours and minutes today and the day and month before, with the ISO time for machines', () => {
    const now = new Date(2026, 4, 14, 15, 30).getTime();
    const today = new Date(2026, 4, 14, 9, 5).getTime();
    const yesterday = new Date(2026, 4, 13, 23, 59).getTime();
    expect(post_time_label(today, now, 'en-GB')).toBe('09:05');
    expect(post_time_label(yesterday, now, 'en-GB')).toBe('13 May');
    expect(post_time_label(new Date(2025, 4, 14, 9, 5).getTime(), now, 'en-GB')).toBe('14 May');
    expect(post_time_iso(today)).toBe(new Date(today).toISOString());
  });
});

describe('list layout', () => {
  it('places items with an 8 px gap and finds the visible and rendered ones', () => {
    const heights = Array(300).fill(92);
    const { offsets, total } = layout(heights);
    expect(offsets.slice(0, 3)).toEqual([0, 100, 200]);
    expect(total).toBe(300 * 100 - 8);
    expect(list_range(offsets, heights, 0, 900)).toEqual({ first: 0, last: 8, start: 0, end: 59 });
    expect(list_range(offsets, heights, 10_050, 10_950)).toEqual({ first: 100, last: 109, start: 50, end: 160 });
    // Scrolled into a gap: the next item is the first visible.
    expect(list_range(offsets, heights, 95, 99)).toMatchObject({ first: 1, last: 0 });
    // Beyond the end (a list that shrank under the scroll position) the last item stays in range.
    expect(list_range(offsets, heights, 40_000, 41_000)).toEqual({ first: 299, last: 299, start: 249, end: 300 });
    expect(list_range([], [], 0, 900)).toEqual({ first: 0, last: -1, start: 0, end: 0 });
  });

  it('loads more below 120 posts and within 50 of the end', () => {
    expect(wants_more(24, 5)).toBe(true);
    expect(wants_more(119, 5)).toBe(true);
    expect(wants_more(120, 60)).toBe(false);
    expect(wants_more(120, 69)).toBe(true);
    expect(wants_more(500, 448)).toBe(false);
  });
});

describe('post pages', () => {
  const loaded = new Set(['a', 'b', 'c']);
  it('opens quoted posts only when loaded and not already on top', () => {
    expect(open_quoted(['a'], 'b', loaded)).toEqual(['a', 'b']);
    expect(open_quoted(['a', 'b'], 'b', loaded)).toEqual(['a', 'b']);
    expect(open_quoted(['a'], 'z', loaded)).toEqual(['a']);
  });
  it('labels the way back and pops to the timeline', () => {
    expect(back_label(['a'])).toBe('Back to timeline');
    expect(back_label(['a', 'b'])).toBe('Back to quoted post');
    expect(pop(pop(['a', 'b']))).toEqual([]);
  });
  it('falls back to the nearest page still in the feed, or closes', () => {
    expect(keep_present(['a', 'z'], loaded)).toEqual(['a']);
    expect(keep_present(['a', 'b'], new Set(['b']))).toEqual(['a', 'b']);
    expect(keep_present(['z', 'y'], loaded)).toEqual([]);
  });
});

describe('media scheduling', () => {
  afterEach(() => vi.useRealTimers());

  function harness(posts: number) {
    const frames: Array<() => void> = [];
    const scheduler = new MediaScheduler((run) => frames.push(run));
    const started: string[] = [];
    const finish = new Map<string, () => void>();
    for (let i = 0; i < posts; i += 1) {
      scheduler.register(`p${i}`, () => {
        started.push(`p${i}`);
        return new Promise<void>((resolve) => finish.set(`p${i}`, resolve));
      });
    }
    const frame = () => frames.splice(0).forEach((run) => run());
    const view = (first: number, last: number, active = true) =>
      scheduler.update({ active, first, last, indexOf: (key) => (Number(key.slice(1)) < posts ? Number(key.slice(1)) : -1) });
    return { scheduler, started, finish, frame, view };
  }

  it('starts 3 per frame, visible posts first by distance to the middle, never more than 6 at once', async () => {
    const h = harness(40);
    h.view(10, 14);
    h.frame();
    expect(h.started).toEqual(['p12', 'p11', 'p13']);
    h.frame();
    expect(h.started.slice(3)).toEqual(['p10', 'p14', 'p9']);
    h.frame();
    expect(h.started).toHaveLength(6);
    expect(h.scheduler.running).toBe(6);
    h.finish.get('p12')!();
    await Promise.resolve();
    await Promise.resolve();
    h.frame();
    expect(h.started.slice(6)).toEqual(['p15']);
  });

  it('queues only within 12 posts of the visible range and nothing while inactive', () => {
    const h = harness(60);
    h.view(30, 30, false);
    h.frame();
    expect(h.started).toEqual([]);
    h.view(30, 30);
    for (let i = 0; i < 20; i += 1) {
      h.frame();
      for (const done of h.finish.values()) done();
    }
    return Promise.resolve().then(() => {
      const indexes = h.started.map((k) => Number(k.slice(1)));
      expect(Math.min(...indexes)).toBeGreaterThanOrEqual(18);
      expect(Math.max(...indexes)).toBeLessThanOrEqual(42);
    });
  });

  it('never restarts a loader and drops one whose post left the list', async () => {
    const h = harness(2);
    h.view(0, 1);
    h.frame();
    h.finish.get('p0')!();
    await Promise.resolve();
    await Promise.resolve();
    h.view(0, 1);
    h.frame();
    expect(h.started).toEqual(['p0', 'p1']);
  });
});
