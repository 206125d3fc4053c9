// The Almericvesket diary planner commands against the service double over HTTPS.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import type { DoubleUser } from '../../../service-double/src/state.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import {
  AUTH_REQUIRED,
  AUTH_UNREACHABLE,
  INVALID_RESPONSE,
  SERVICE_UNREACHABLE,
  callAndRecord,
  expectServiceRequest,
  register,
} from '../../../service-double/testing/service_road.ts';

const DATE_BAD = 'The Almericvesket date is invalid.';
const DIARY_BAD = 'Almericvesket diary content is invalid.';
const TITLE_BAD = 'Almericvesket event title is invalid.';
const DETAILS_BAD = 'Almericvesket event details are invalid.';
const REMINDER_BAD = 'Almericvesket reminder interval is invalid.';
const TOO_MANY = 'Too many Almericvesket plans.';
const ID_BAD = 'The Almericvesket identifier is invalid.';
const PLAN_LONG = 'A Almericvesket plan is too long.';

const event = (overrides: Record<string, unknown> = {}) => ({
  description: '',
  eventAt: '2099-03-01T10:00:00Z',
  notifyAtEventTime: false,
  remindOffsetMin: 30,
  reminderEnabled: true,
  title: 'Zahnarzt',
  ...overrides,
});
const EVENT_BODY =
  '{"description":"","eventAt":"2099-03-01T10:00:00Z","notifyAtEventTime":false,"remindOffsetMin":30,"reminderEnabled":true,"title":"Zahnarzt"}';
const plan = (overrides: Record<string, unknown> = {}) => ({ accent: false, id: 'abcdef01', text: 'Einkaufen', ...overrides });
const diary = (overrides: Record<string, unknown> = {}) => ({ mood: '🙂', planState: null, text: 'Gut.', ...overrides });
const plans = (n: number) => Array.from({ length: n }, () => plan());
const prefix = (key: string, cmd: string) => `invalid args \`${key}\` for command \`${cmd}\`: `;

describe('diary planner commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let user: DoubleUser;

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  it('checks arguments before the signed-in flag and sends nothing while signed out', async () => {
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ['tamsel_almeric_events', { includePast: 'true' }, `${prefix('includePast', 'tamsel_almeric_events')}invalid type: string "true", expected a boolean`],
      ['tamsel_almeric_events', {}, `${prefix('includePast', 'tamsel_almeric_events')}command tamsel_almeric_events missing required key includePast`],
      ['tamsel_almeric_create_event', { input: event({ title: ' ' }) }, TITLE_BAD],
      ['tamsel_almeric_create_event', { input: event({ title: 'x'.repeat(300), eventAt: '' }) }, TITLE_BAD],
      ['tamsel_almeric_create_event', { input: event({ eventAt: ' ' }) }, DETAILS_BAD],
      ['tamsel_almeric_create_event', { input: event({ description: 'x'.repeat(2001) }) }, DETAILS_BAD],
      ['tamsel_almeric_create_event', { input: event({ remindOffsetMin: null }) }, REMINDER_BAD],
      ['tamsel_almeric_create_event', { input: event({ remindOffsetMin: 0 }) }, REMINDER_BAD],
      ['tamsel_almeric_create_event', { input: event({ remindOffsetMin: 43_201 }) }, REMINDER_BAD],
      ['tamsel_almeric_create_event', { input: event({ remindOffsetMin: '30' }) }, `${prefix('input', 'tamsel_almeric_create_event')}invalid type: string "30", expected u32`],
      ['tamsel_almeric_create_event', { input: event({ remindOffsetMin: -5 }) }, `${prefix('input', 'tamsel_almeric_create_event')}invalid value: integer \`-5\`, expected u32`],
      ['tamsel_almeric_create_event', { input: 'x' }, `${prefix('input', 'tamsel_almeric_create_event')}invalid type: string "x", expected struct AlmericEventInput`],
      ['tamsel_almeric_update_event', { eventId: 'abc', input: event({ title: '' }) }, ID_BAD],
      ['tamsel_almeric_update_event', { eventId: 'abc', input: 5 }, `${prefix('input', 'tamsel_almeric_update_event')}invalid type: integer \`5\`, expected struct AlmericEventInput`],
      ['tamsel_almeric_delete_event', { eventId: '550e8400-e29b-41d4-a716-446655440000' }, ID_BAD],
      ['tamsel_almeric_day', { date: '2025-3-1' }, DATE_BAD],
      ['tamsel_almeric_save_day', { input: { date: '2025/03/01', diary: diary({ text: 'x'.repeat(20_000) }), plans: plans(81) } }, DATE_BAD],
      ['tamsel_almeric_save_day', { input: { date: '2025-03-01', diary: diary({ text: 'x'.repeat(20_000) }), plans: plans(81) } }, TOO_MANY],
      ['tamsel_almeric_save_day', { input: { date: '2025-03-01', diary: diary({ text: 'x'.repeat(20_000) }), plans: plans(80) } }, DIARY_BAD],
      ['tamsel_almeric_save_diary', { date: '2025-03-01', diary: diary({ mood: '🙂\ufe0f'.repeat(5) }) }, DIARY_BAD],
      ['tamsel_almeric_save_diary', { date: '2025-03-01', diary: diary({ text: 'ä'.repeat(16_001) }) }, DIARY_BAD],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [plan({ text: 'x'.repeat(600) }), plan({ id: 'xyz' })] }, PLAN_LONG],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [plan({ id: 'xyz', text: 'x'.repeat(600) })] }, ID_BAD],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [[false, null, 'abcdef01']] }, `${prefix('plans', 'tamsel_almeric_save_plans')}invalid length 3, expected struct AlmericPlanInput with 4 elements`],
      // Good arguments reach the signed-in check.
      ['tamsel_almeric_create_event', { input: event() }, AUTH_REQUIRED],
      ['tamsel_almeric_save_day', { input: { date: '2025-03-01', diary: diary(), plans: plans(80) } }, AUTH_REQUIRED],
      ['tamsel_almeric_bootstrap', {}, AUTH_REQUIRED],
    ];
    double.clearRequests();
    for (const [cmd, args, sentence] of cases) expect([cmd, await probe.call(cmd, args)]).toEqual([cmd, { error: sentence }]);
    expect(double.requests).toEqual([]);
  });

  it('sends each command as one exact request', async () => {
    user = await register(probe, double, 'almericuser');
    const id = 'ABCDEF01';
    const cases: Array<[string, Record<string, unknown>, string, string, string?]> = [
      ['tamsel_almeric_bootstrap', {}, 'GET', '/api/tamsel/almeric/bootstrap'],
      ['tamsel_almeric_events', { includePast: true }, 'GET', '/api/tamsel/almeric/events?includePast=1'],
      ['tamsel_almeric_events', { includePast: false }, 'GET', '/api/tamsel/almeric/events?includePast=0'],
      ['tamsel_almeric_create_event', { input: event() }, 'POST', '/api/tamsel/almeric/events', EVENT_BODY],
      ['tamsel_almeric_create_event', { input: event({ reminderEnabled: false, remindOffsetMin: 0, title: '  Arzt  ' }) }, 'POST', '/api/tamsel/almeric/events',
        '{"description":"","eventAt":"2099-03-01T10:00:00Z","notifyAtEventTime":false,"remindOffsetMin":0,"reminderEnabled":false,"title":"  Arzt  "}'],
      ['tamsel_almeric_create_event', { input: ['', 'tomorrow', true, null, false, 'x'] }, 'POST', '/api/tamsel/almeric/events',
        '{"description":"","eventAt":"tomorrow","notifyAtEventTime":true,"remindOffsetMin":null,"reminderEnabled":false,"title":"x"}'],
      ['tamsel_almeric_update_event', { eventId: id, input: event() }, 'PATCH', `/api/tamsel/almeric/events/${id}`, EVENT_BODY],
      ['tamsel_almeric_delete_event', { eventId: id }, 'DELETE', `/api/tamsel/almeric/events/${id}`],
      ['tamsel_almeric_day', { date: '2025-03-01' }, 'GET', '/api/tamsel/almeric/day?date=2025-03-01'],
      ['tamsel_almeric_day', { date: '2025-13-40' }, 'GET', '/api/tamsel/almeric/day?date=2025-13-40'],
      ['tamsel_almeric_save_day', { input: { weather: 'rain', plans: [plan({ id: 'ABCDEF01', accent: true })], diary: diary(), date: '2025-03-01' } }, 'PUT', '/api/tamsel/almeric/day',
        '{"date":"2025-03-01","diary":{"mood":"🙂","planState":null,"text":"Gut."},"plans":[{"accent":true,"createdDate":null,"id":"ABCDEF01","text":"Einkaufen"}]}'],
      ['tamsel_almeric_save_diary', { date: '2025-03-01', diary: diary({ mood: '', text: '', planState: { b: 1, a: { d: true, c: false } } }) }, 'PUT', '/api/tamsel/almeric/diary',
        '{"date":"2025-03-01","diary":{"mood":"","planState":{"a":{"c":false,"d":true},"b":1},"text":""}}'],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [] }, 'PUT', '/api/tamsel/almeric/plans', '{"date":"2025-03-01","plans":[]}'],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [plan(), plan({ createdDate: '2025-02-28', text: '' })] }, 'PUT', '/api/tamsel/almeric/plans',
        '{"date":"2025-03-01","plans":[{"accent":false,"createdDate":null,"id":"abcdef01","text":"Einkaufen"},{"accent":false,"createdDate":"2025-02-28","id":"abcdef01","text":""}]}'],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: plans(80) }, 'PUT', '/api/tamsel/almeric/plans', JSON.stringify({ date: '2025-03-01', plans: plans(80).map((p) => ({ accent: p.accent, createdDate: null, id: p.id, text: p.text })) })],
    ];
    for (const [cmd, args, method, path, body] of cases) {
      const sent = await callAndRecord(probe, double, cmd, args, '/api/tamsel');
      expectServiceRequest(double, user, sent, method, path, body);
    }
  });

  it('keeps events and days at the double and reads them back', async () => {
    const made = await probe.ok<{ event: { id: string } }>('tamsel_almeric_create_event', { input: event({ title: 'Kino' }) });
    await probe.ok('tamsel_almeric_create_event', { input: event({ title: 'Gestern', eventAt: '2000-01-01T00:00:00Z', reminderEnabled: false }) });
    const titles = async (includePast: boolean) =>
      (await probe.ok<{ events: Array<{ title: string }> }>('tamsel_almeric_events', { includePast })).events.map((e) => e.title);
    expect(await titles(false)).toContain('Kino');
    expect(await titles(false)).not.toContain('Gestern');
    expect(await titles(true)).toContain('Gestern');

    await probe.ok('tamsel_almeric_update_event', { eventId: made.event.id.toUpperCase(), input: event({ title: 'Theater' }) });
    expect(await titles(false)).toContain('Theater');
    expect(await probe.call('tamsel_almeric_delete_event', { eventId: made.event.id })).toEqual({ ok: null });
    expect(await titles(true)).not.toContain('Theater');

    const day = { date: '2025-04-02', diary: diary({ planState: { abcdef01: { done: true } } }), plans: [plan()] };
    await probe.ok('tamsel_almeric_save_day', { input: day });
    await probe.ok('tamsel_almeric_save_diary', { date: '2025-04-02', diary: diary({ text: 'Später mehr.' }) });
    expect(await probe.call('tamsel_almeric_day', { date: '2025-04-02' })).toEqual({
      ok: {
        date: '2025-04-02',
        diary: { mood: '🙂', planState: null, text: 'Später mehr.' },
        plans: [{ accent: false, createdDate: null, id: 'abcdef01', text: 'Einkaufen' }],
      },
    });
    const boot = await probe.ok<{ events: Array<{ eventAt: unknown; eventIso: unknown }>; timezone: string; today: { date: string } }>('tamsel_almeric_bootstrap');
    expect(boot.today.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(boot.events.every((e) => typeof e.eventAt === 'number' && typeof e.eventIso === 'string')).toBe(true);
  });

  it('reads failures by sender', async () => {
    const cases: Array<[string, Record<string, unknown>, string, string, object, string]> = [
      ['tamsel_almeric_bootstrap', {}, 'GET', '/api/tamsel/almeric/bootstrap', { status: 200, close: true }, AUTH_UNREACHABLE],
      ['tamsel_almeric_day', { date: '2025-03-01' }, 'GET', '/api/tamsel/almeric/day', { status: 200, close: true }, AUTH_UNREACHABLE],
      ['tamsel_almeric_create_event', { input: event() }, 'POST', '/api/tamsel/almeric/events', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_almeric_save_day', { input: { date: '2025-03-01', diary: diary(), plans: [] } }, 'PUT', '/api/tamsel/almeric/day', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_almeric_save_plans', { date: '2025-03-01', plans: [] }, 'PUT', '/api/tamsel/almeric/plans', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_almeric_delete_event', { eventId: 'abcdef01' }, 'DELETE', '/api/tamsel/almeric/events/abcdef01', { status: 204 }, INVALID_RESPONSE],
    ];
    for (const [cmd, args, method, path, reply, sentence] of cases) {
      const closes = (reply as { close?: boolean }).close === true;
      // The client retries once when a reused connection closes unanswered: a request just
      // before makes sure the connection is reused, and the close is scripted for both tries.
      if (closes) await probe.ok('tamsel_almeric_bootstrap');
      double.script(method, path, reply as never, closes ? 2 : 1);
      expect([cmd, await probe.call(cmd, args)]).toEqual([cmd, { error: sentence }]);
    }
    double.script('DELETE', '/api/tamsel/almeric/events/abcdef01', { status: 200, body: '{"ok":true}' });
    expect(await probe.call('tamsel_almeric_delete_event', { eventId: 'abcdef01' })).toEqual({ ok: null });
  });
});
