import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { TamselController } from '../TamselController.ts';
import { event, FakeTamselGateway } from '../testing/fakeGateway.ts';
import { AlmericView } from './AlmericView.svelte.ts';

const TODAY = '2026-12-16';

async function planner(confirmAnswer = true) {
  const gateway = new FakeTamselGateway();
  const controller = new TamselController(gateway, { storage: new MemoryStorage() });
  controller.configure('AbCdEfGhIjKlMnOpQrStUv');
  controller.start();
  const state = controller.state;
  await state.refreshAlmeric(false);
  const questions: string[] = [];
  const view = new AlmericView(state, controller.drafts, {
    confirm: (q) => (questions.push(q), confirmAnswer),
    randomUUID: () => '0123abcd-4567-4890-abcd-ef0123456789',
    now: () => new Date(2026, 11, 16, 12),
  });
  return { gateway, controller, state, view, questions, a: () => state.snapshot.almeric };
}

describe('planner view', () => {
  it('adds a plan dated with the save date and saves to that date', async () => {
    const t = await planner();
    t.view.addPlan(t.a());
    t.view.setPlanText(t.a(), 0, 'Walk');
    await t.view.savePlans(t.a());
    expect(t.gateway.argsOf('almericSavePlans')).toEqual([[TODAY, [{ accent: false, createdDate: TODAY, id: '0123abcd4567', text: 'Walk' }]]]);
    expect(t.view.copy(t.a()).edited).toBe(false);
  });

  it('the calendar loads its date when opened, and the day save goes to the picked date', async () => {
    const t = await planner();
    t.view.open('calendar', t.a());
    expect(t.view.calendarDate).toBe(TODAY);
    t.view.pickDate('2026-01-15');
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    t.view.stepMood(t.a());
    await t.view.saveDay(t.a());
    const [date, day] = t.gateway.argsOf('almericSaveDay')[0] as [string, { diary: { mood: string } }];
    expect([date, day.diary.mood]).toEqual(['2026-01-15', '😐']);
  });

  it('unsaved edits outlive the view, not a change of user', async () => {
    const t = await planner();
    t.view.addPlan(t.a());
    t.view.setDiaryText(t.a(), 'kept');
    const again = new AlmericView(t.state, t.controller.drafts);
    expect(again.copy(t.a()).diary.text).toBe('kept');
    t.controller.configure('AnotherUserAnotherUser');
    t.controller.configure('AbCdEfGhIjKlMnOpQrStUv');
    await t.state.refreshAlmeric(false);
    expect(new AlmericView(t.state, t.controller.drafts).copy(t.a()).diary.text).toBe('');
  });

  it('deletes an event only after the confirmation', async () => {
    const no = await planner(false);
    await no.view.deleteEvent(event('e1', 1));
    expect([no.questions, no.gateway.count('almericDeleteEvent')]).toEqual([['Delete this event?'], 0]);
    const yes = await planner(true);
    await yes.view.deleteEvent(event('e1', 1));
    expect(yes.gateway.argsOf('almericDeleteEvent')).toEqual([['e1']]);
  });

  it('an edited event is sent as an update and the form empties', async () => {
    const t = await planner();
    t.view.editEvent({ ...event('e9', 0), title: 'Call', eventIso: new Date(2026, 11, 20, 9, 0).toISOString() });
    await t.view.submitEvent(t.a());
    expect(t.gateway.argsOf('almericUpdateEvent')[0][0]).toBe('e9');
    expect([t.view.editingEventId, t.view.eventForm.title]).toEqual([null, '']);
  });
});
