import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { TamselController } from '../TamselController.ts';
import { day, event, FakeTamselGateway } from '../testing/fakeGateway.ts';
import type { AlmericDay } from '../types.ts';

const OWNER = 'AbCdEfGhIjKlMnOpQrStUv';
const TODAY = '2026-12-16';
const settle = () => new Promise((r) => setTimeout(r, 0));

async function opened() {
  const gateway = new FakeTamselGateway();
  const controller = new TamselController(gateway, { storage: new MemoryStorage(), now: () => 0 });
  controller.configure(OWNER);
  controller.start();
  await settle();
  const state = controller.state;
  await state.refreshAlmeric(false);
  return { gateway, controller, state, almeric: () => state.snapshot.almeric };
}

describe('planner bootstrap', () => {
  it('opening twice does one bootstrap; "Refresh" always does one', async () => {
    const t = await opened();
    await t.state.refreshAlmeric(false);
    expect(t.gateway.count('almericBootstrap')).toBe(1);
    await t.state.refreshAlmeric(true);
    expect(t.gateway.count('almericBootstrap')).toBe(2);
    expect(t.almeric()).toMatchObject({ phase: 'ready', refreshing: false, selectedDate: TODAY, eventsLoaded: true });
  });

  it('a day never saved reads as the empty day', async () => {
    const t = await opened();
    t.gateway.queue('almericDay', async () => ({ date: '2026-12-01', diary: { mood: '', planState: null, text: '' }, plans: [] }));
    await t.state.loadAlmericDay('2026-12-01');
    expect(t.almeric().calendar).toEqual({ date: '2026-12-01', diary: { mood: '🙂', planState: {}, text: '' }, plans: [] });
  });

  it('a failure shows the planner banner, not the activity log', async () => {
    const t = await opened();
    t.gateway.fail('almericBootstrap', new Error(' '));
    await t.state.refreshAlmeric(true);
    expect(t.almeric()).toMatchObject({ error: 'Almericvesket is unavailable.', phase: 'ready' });
    expect(t.state.snapshot.logs).toEqual([]);
    t.state.clearAlmericError();
    expect(t.almeric().error).toBeNull();
  });
});

describe('days', () => {
  it('a cached day shows without a request; the picker reloads it', async () => {
    const t = await opened();
    await t.state.loadAlmericDay('2026-12-10');
    await t.state.loadAlmericDay(TODAY);
    expect(t.gateway.count('almericDay')).toBe(1);
    expect(t.almeric().calendar?.date).toBe(TODAY);
    await t.state.loadAlmericDay('2026-12-10');
    expect(t.gateway.count('almericDay')).toBe(1);
    await t.state.loadAlmericDay('2026-12-10', true);
    expect(t.gateway.count('almericDay')).toBe(2);
  });

  it('keeps 62 days, the oldest leaving first', async () => {
    const t = await opened();
    for (let i = 1; i <= 62; i++) await t.state.loadAlmericDay(`2026-01-${String(i).padStart(2, '0')}`);
    expect(t.state.cachedDays).toHaveLength(62);
    expect(t.state.cachedDays).not.toContain(TODAY);
    expect(t.state.cachedDays[0]).toBe('2026-01-01');
  });

  it('only the newest day load applies', async () => {
    const t = await opened();
    const first = t.gateway.hold<AlmericDay>('almericDay');
    const a = t.state.loadAlmericDay('2026-12-01');
    const b = t.state.loadAlmericDay('2026-12-02');
    first.resolve(day('2026-12-01'));
    await Promise.all([a, b]);
    expect(t.almeric().selectedDate).toBe('2026-12-02');
    expect(t.almeric().calendar?.date).toBe('2026-12-02');
  });

  it("saving today's plans updates the calendar day and today", async () => {
    const t = await opened();
    const plans = [{ accent: true, createdDate: TODAY, id: '0123456789ab', text: 'Walk' }];
    expect(await t.state.saveAlmericPlans(TODAY, plans)).toBe(true);
    expect(t.almeric().calendar?.plans).toEqual(plans);
    expect(t.almeric().bootstrap?.today.plans).toEqual(plans);
    // From the cache now, with the saved content.
    await t.state.loadAlmericDay(TODAY);
    expect(t.gateway.count('almericDay')).toBe(0);
    expect(t.almeric().calendar?.plans).toEqual(plans);
  });

  it('a save drops a running bootstrap and day load; saves exclude each other', async () => {
    const t = await opened();
    const load = t.gateway.hold<AlmericDay>('almericDay');
    const loading = t.state.loadAlmericDay(TODAY, true);
    const save = t.gateway.hold<AlmericDay>('almericSaveDiary');
    const saving = t.state.saveAlmericDiary(TODAY, { mood: '😴', planState: {}, text: 'saved' });
    expect(t.almeric().busy).toBe('save diary');
    expect(await t.state.saveAlmericPlans(TODAY, [])).toBe(false);
    await t.state.refreshAlmeric(true);
    expect(t.gateway.count('almericBootstrap')).toBe(1);
    save.resolve({ date: TODAY, diary: { mood: '😴', planState: {}, text: 'saved' }, plans: [] });
    await saving;
    load.resolve(day(TODAY, 'older'));
    await loading;
    expect(t.almeric().calendar?.diary.text).toBe('saved');
  });

  it('a save whose reply is dropped on leaving makes the next visit reload', async () => {
    const t = await opened();
    const save = t.gateway.hold<AlmericDay>('almericSavePlans');
    const saving = t.state.saveAlmericPlans(TODAY, []);
    t.controller.stop();
    save.resolve(day(TODAY));
    expect(await saving).toBe(false);
    t.controller.start();
    await t.state.refreshAlmeric(false);
    expect(t.gateway.count('almericBootstrap')).toBe(2);
  });
});

describe('a save dropped on leaving, landing after the return', () => {
  it('reloads the planner at once', async () => {
    const t = await opened();
    const save = t.gateway.hold<AlmericDay>('almericSaveDay');
    const saving = t.state.saveAlmericDay(TODAY, { diary: day(TODAY).diary, plans: [] });
    t.controller.stop();
    t.controller.start();
    save.resolve(day(TODAY, 'saved'));
    await saving;
    await settle();
    expect(t.gateway.count('almericBootstrap')).toBe(2);
    expect(t.almeric().stale).toBe(false);
  });
});

describe('events', () => {
  it('the include-past choice is kept; an equal choice loads nothing', async () => {
    const t = await opened();
    await t.state.loadAlmericEvents(false);
    expect(t.gateway.count('almericListEvents')).toBe(0);
    await t.state.loadAlmericEvents(true, true);
    await t.state.loadAlmericEvents(true);
    expect(t.gateway.argsOf('almericListEvents')).toEqual([[true]]);
    expect(t.almeric().eventsIncludePast).toBe(true);
  });

  it('keeps events ordered by time, then id, through create, update and delete', async () => {
    const t = await opened();
    t.gateway.queue('almericListEvents', async () => ({ events: [event('bb', 200), event('aa', 300)] }));
    await t.state.loadAlmericEvents(true, true);
    t.gateway.queue('almericCreateEvent', async () => ({ event: event('ab', 200) }));
    await t.state.createAlmericEvent({ description: '', eventAt: 'x', notifyAtEventTime: false, remindOffsetMin: null, reminderEnabled: false, title: 't' });
    expect(t.almeric().events.map((e) => e.id)).toEqual(['ab', 'bb', 'aa']);
    t.gateway.queue('almericUpdateEvent', async () => ({ event: event('aa', 100) }));
    await t.state.updateAlmericEvent('aa', { description: '', eventAt: 'x', notifyAtEventTime: false, remindOffsetMin: null, reminderEnabled: false, title: 't' });
    expect(t.almeric().events.map((e) => e.id)).toEqual(['aa', 'ab', 'bb']);
    expect(await t.state.deleteAlmericEvent('ab')).toBe(true);
    expect(t.almeric().events.map((e) => e.id)).toEqual(['aa', 'bb']);
  });

  it('leaving the area drops a pending list and frees the "Show previous" button', async () => {
    const t = await opened();
    const held = t.gateway.hold<{ events: [] }>('almericListEvents');
    void t.state.loadAlmericEvents(true, true);
    expect(t.almeric().eventsLoading).toBe(true);
    t.controller.stop();
    expect(t.almeric().eventsLoading).toBe(false);
    held.resolve({ events: [] });
    await settle();
    expect(t.almeric().eventsIncludePast).toBe(false);
  });
});
