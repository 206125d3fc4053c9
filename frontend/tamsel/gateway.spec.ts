import { describe, expect, it } from 'vitest';
import type { RequestOptions } from '../lib/transport/browser.ts';
import { TamselBrowserGateway, TamselGateway } from './gateway.ts';

function desktop() {
  const calls: [string, unknown][] = [];
  const gateway = new TamselGateway(async <T,>(name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    return 'done' as T;
  });
  return { gateway, calls };
}

function browser() {
  const calls: [string, RequestOptions, string][] = [];
  const gateway = new TamselBrowserGateway(async (url, init, fallback) => {
    calls.push([url, init, fallback]);
    return {};
  });
  return { gateway, calls };
}

const diary = { mood: '🙂', planState: {}, text: '' };

describe('desktop gateway', () => {
  it('sends every argument of the cards list, and the day as one input record', async () => {
    const { gateway, calls } = desktop();
    await gateway.listCards({ q: 'haus' });
    await gateway.almericSaveDay('2026-12-16', { diary, plans: [] });
    await gateway.almericListEvents();
    expect(calls).toEqual([
      ['tamsel_cards', { limit: 50, offset: 0, q: 'haus', theme: '' }],
      ['tamsel_almeric_save_day', { input: { date: '2026-12-16', diary, plans: [] } }],
      ['tamsel_almeric_events', { includePast: false }],
    ]);
    expect(await gateway.almericDeleteEvent('abcdef12')).toBeUndefined();
  });
});

describe('browser gateway', () => {
  it.each([
    { run: (g: TamselBrowserGateway) => g.listCards({ q: '  ', theme: '' }), url: '/api/tamsel/cards?limit=50&offset=0' },
    { run: (g: TamselBrowserGateway) => g.listCards({ q: ' a&b ', theme: ' food ', offset: 50 }), url: '/api/tamsel/cards?limit=50&offset=50&q=a%26b&theme=food' },
    { run: (g: TamselBrowserGateway) => g.deleteCard('ab/cd'), url: '/api/tamsel/cards/ab%2Fcd' },
    { run: (g: TamselBrowserGateway) => g.almericDay('2026-12-16&x'), url: '/api/tamsel/almeric/day?date=2026-12-16%26x' },
    { run: (g: TamselBrowserGateway) => g.almericListEvents(true), url: '/api/tamsel/almeric/events?includePast=1' },
    { run: (g: TamselBrowserGateway) => g.almericUpdateEvent('e?1', {} as never), url: '/api/tamsel/almeric/events/e%3F1' },
  ])('$url', async ({ run, url }) => {
    const { gateway, calls } = browser();
    await run(gateway);
    expect(calls[0][0]).toBe(url);
  });

  it('uses the fallback of its tool and JSON bodies', async () => {
    const { gateway, calls } = browser();
    await gateway.deleteCards(['a', 'b']);
    await gateway.almericSaveDay('2026-12-16', { diary, plans: [] });
    expect(calls[0][1]).toMatchObject({ method: 'DELETE', headers: { 'content-type': 'application/json' }, body: '{"cardIds":["a","b"]}' });
    expect(calls[0][2]).toBe('Wordgarthe is unavailable.');
    expect(JSON.parse(calls[1][1].body as string)).toEqual({ date: '2026-12-16', diary, plans: [] });
    expect(calls[1][2]).toBe('Almericvesket is unavailable.');
  });
});
