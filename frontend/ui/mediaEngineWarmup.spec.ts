import { describe, expect, it, vi } from 'vitest';
import { WARMED_MEDIA_TYPE, warmMediaEngine } from './mediaEngineWarmup.ts';

// A document that records what the warm-up does with it: the elements it makes, whether any
// joins the page, and any reach for the devices (which would start capture set-up).
function fakeDocument(withEngine: boolean) {
  const made: { tag: string; asked: string[] }[] = [];
  const appended = vi.fn();
  const devices = vi.fn();
  const doc = {
    createElement(tag: string) {
      const element: { tag: string; asked: string[]; canPlayType?: (type: string) => string } = { tag, asked: [] };
      if (withEngine) element.canPlayType = (type) => (element.asked.push(type), 'maybe');
      made.push(element);
      return element;
    },
    body: { append: appended, appendChild: appended },
    documentElement: { append: appended, appendChild: appended },
    get defaultView() {
      return { navigator: { get mediaDevices() { devices(); return undefined; } } };
    },
  };
  return { doc: doc as unknown as Document, made, appended, devices };
}

describe('media engine warm-up', () => {
  it('asks one media element one question, leaves the page as it was and reaches for no device', () => {
    const { doc, made, appended, devices } = fakeDocument(true);
    expect(warmMediaEngine(doc)).toBe(true);
    expect(made).toEqual([{ tag: 'audio', asked: [WARMED_MEDIA_TYPE], canPlayType: expect.any(Function) }]);
    expect(appended).not.toHaveBeenCalled();
    expect(devices).not.toHaveBeenCalled();
  });

  it('does nothing where the page has no media engine', () => {
    const { doc, made } = fakeDocument(false);
    expect(warmMediaEngine(doc)).toBe(false);
    expect(made.map((element) => element.asked)).toEqual([[]]);
  });
});
