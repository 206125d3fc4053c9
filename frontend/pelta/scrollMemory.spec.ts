import { describe, expect, it } from 'vitest';
import { messageLayout } from './listWindow.ts';
import { anchoredScrollTop, restoredScrollTop, scrollPosition } from './scrollMemory.ts';

const heights = [100, 100, 100, 100, 100];
const { tops, total } = messageLayout(heights);
const rows = { ids: ['a', 'b', 'c', 'd', 'e'], tops, heights };

describe('scroll memory', () => {
  it('remembers the first message whose bottom lies below the top of the view', () => {
    expect(scrollPosition(rows, { scrollTop: 0, clientHeight: 200, scrollHeight: total })).toEqual({ atBottom: false, messageId: 'a', offset: 24, scrollTop: 0 });
    // a spans 24–124: at 124 its bottom is at the top, so b (130) is the first.
    expect(scrollPosition(rows, { scrollTop: 124, clientHeight: 200, scrollHeight: total })).toMatchObject({ messageId: 'b', offset: 6 });
    expect(scrollPosition(rows, { scrollTop: total - 200 - 4, clientHeight: 200, scrollHeight: total }).atBottom).toBe(true);
    expect(scrollPosition(rows, { scrollTop: total - 200 - 5, clientHeight: 200, scrollHeight: total }).atBottom).toBe(false);
  });

  it.each([
    ['nothing remembered', null, 'end'],
    ['at the end', { atBottom: true, messageId: 'b', offset: 0, scrollTop: 10 }, 'end'],
    ['a message in the list', { atBottom: false, messageId: 'c', offset: -30, scrollTop: 999 }, 236 + 30],
    ['a message no longer there', { atBottom: false, messageId: 'zz', offset: 0, scrollTop: 321 }, 321],
  ] as const)('restores %s', (_name, remembered, target) => expect(restoredScrollTop(rows, remembered)).toBe(target));

  it('keeps the first message in place when older ones come in front', () => {
    const older = [80, 80, ...heights];
    const grown = { ids: ['y', 'z', ...rows.ids], heights: older, tops: messageLayout(older).tops };
    // "a" was 24 px below the top of the view; it moved down by two rows and two gaps.
    expect(anchoredScrollTop(grown, 'a', 24)).toBe(80 + 6 + 80 + 6);
    expect(anchoredScrollTop(grown, 'gone', 24)).toBeNull();
  });
});
