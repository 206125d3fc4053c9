// The study-card and training commands against the service double over HTTPS.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import type { DoubleUser } from '../../../service-double/src/state.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import {
  AUTH_REQUIRED,
  AUTH_UNREACHABLE,
  INVALID_RESPONSE,
  REJECTED,
  SERVICE_UNREACHABLE,
  UNAVAILABLE,
  callAndRecord,
  expectServiceRequest,
  register,
  requestsFor,
} from '../../../service-double/testing/service_road.ts';

const FIELDS = 'Tamsel card fields are invalid.';
const BAD_ID = 'The Tamsel card identifier is invalid.';
const PAGE = 'Tamsel card page is invalid.';
const SEARCH = 'Tamsel card search is invalid.';
const SELECTION = 'The Tamsel card selection is invalid.';
const GRADE = 'Tamsel training grade is invalid.';

const card = (overrides: Record<string, unknown> = {}) => ({
  article: 'der',
  example: 'Der Hund bellt.',
  german: 'Hund',
  note: '',
  plural: 'Hunde',
  theme: 'Tiere',
  translation: 'dog',
  ...overrides,
});
const CARD_BODY =
  '{"article":"der","example":"Der Hund bellt.","german":"Hund","note":"","plural":"Hunde","theme":"Tiere","translation":"dog"}';
const list = (overrides: Record<string, unknown> = {}) => ({ q: '', theme: '', offset: 0, limit: 50, ...overrides });
const prefix = (key: string, cmd: string) => `invalid args \`${key}\` for command \`${cmd}\`: `;

describe('study card and training commands', () => {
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
      ['tamsel_cards', list({ limit: 0 }), PAGE],
      ['tamsel_cards', list({ limit: 101 }), PAGE],
      ['tamsel_cards', list({ offset: 100_001 }), PAGE],
      ['tamsel_cards', list({ limit: 0, q: 'x'.repeat(65) }), PAGE],
      ['tamsel_cards', list({ q: 'x'.repeat(65) }), SEARCH],
      ['tamsel_cards', list({ theme: 'ä'.repeat(33) }), SEARCH],
      ['tamsel_cards', list({ limit: 50.5 }), `${prefix('limit', 'tamsel_cards')}invalid type: floating point \`50.5\`, expected u32`],
      ['tamsel_cards', list({ limit: -1 }), `${prefix('limit', 'tamsel_cards')}invalid value: integer \`-1\`, expected u32`],
      ['tamsel_cards', list({ limit: null }), `${prefix('limit', 'tamsel_cards')}invalid type: null, expected u32`],
      ['tamsel_cards', { q: '', theme: '', offset: 0 }, `${prefix('limit', 'tamsel_cards')}command tamsel_cards missing required key limit`],
      ['tamsel_create_card', { input: card({ german: '   ' }) }, FIELDS],
      ['tamsel_create_card', { input: card({ article: 'a'.repeat(65) }) }, FIELDS],
      ['tamsel_create_card', { input: { ...card(), german: undefined, German: 'Hund' } }, `${prefix('input', 'tamsel_create_card')}missing field \`german\``],
      ['tamsel_update_card', { cardId: 'abc', input: card({ german: '' }) }, BAD_ID],
      ['tamsel_update_card', { cardId: 'abcdef01', input: card({ translation: '\u3000' }) }, FIELDS],
      ['tamsel_delete_card', { cardId: '550e8400-e29b-41d4-a716-446655440000' }, BAD_ID],
      ['tamsel_delete_cards', { cardIds: [] }, SELECTION],
      ['tamsel_delete_cards', { cardIds: Array(101).fill('abcdef01') }, SELECTION],
      ['tamsel_delete_cards', { cardIds: ['abcdef01', 'abcdef02', 'abcdefg1'] }, BAD_ID],
      ['tamsel_grade', { cardId: 'abcdef0', action: 'nope' }, BAD_ID],
      ['tamsel_grade', { cardId: 'abcdef01', action: 'Remember' }, GRADE],
      ['tamsel_grade', { cardId: 'abcdef01', action: 'forgotten' }, GRADE],
      // Valid arguments reach the signed-in check.
      ['tamsel_cards', list(), AUTH_REQUIRED],
      ['tamsel_create_card', { input: card() }, AUTH_REQUIRED],
      ['tamsel_delete_cards', { cardIds: ['abcdef01'] }, AUTH_REQUIRED],
      ['tamsel_bootstrap', {}, AUTH_REQUIRED],
      ['tamsel_train_next', {}, AUTH_REQUIRED],
      ['tamsel_progress', {}, AUTH_REQUIRED],
      ['tamsel_grade', { cardId: 'ABCDEF01', action: 'remember' }, AUTH_REQUIRED],
    ];
    double.clearRequests();
    for (const [cmd, args, sentence] of cases) expect([cmd, await probe.call(cmd, args)]).toEqual([cmd, { error: sentence }]);
    expect(double.requests).toEqual([]);
  });

  it('sends each command as one exact request', async () => {
    user = await register(probe, double, 'tamselcards');
    const id = 'ABCDEF0123456789';
    const cases: Array<[string, Record<string, unknown>, string, string, string?]> = [
      ['tamsel_cards', list(), 'GET', '/api/tamsel/cards?limit=50&offset=0&q=&theme='],
      ['tamsel_cards', list({ limit: 1, offset: 0 }), 'GET', '/api/tamsel/cards?limit=1&offset=0&q=&theme='],
      ['tamsel_cards', list({ limit: 100, offset: 100_000 }), 'GET', '/api/tamsel/cards?limit=100&offset=100000&q=&theme='],
      ['tamsel_cards', list({ q: ' a&b ', theme: 'ä~-._' }), 'GET', '/api/tamsel/cards?limit=50&offset=0&q=%20a%26b%20&theme=%C3%A4~-._'],
      ['tamsel_cards', list({ q: 'ä'.repeat(64), theme: 'x'.repeat(32) }), 'GET', `/api/tamsel/cards?limit=50&offset=0&q=${'%C3%A4'.repeat(64)}&theme=${'x'.repeat(32)}`],
      ['tamsel_create_card', { input: card() }, 'POST', '/api/tamsel/cards', CARD_BODY],
      ['tamsel_create_card', { input: ['der', 'Der Hund bellt.', 'Hund', '', 'Hunde', 'Tiere', 'dog'] }, 'POST', '/api/tamsel/cards', CARD_BODY],
      ['tamsel_create_card', { input: { ...card(), id: 'extra', German: 'x' } }, 'POST', '/api/tamsel/cards', CARD_BODY],
      ['tamsel_create_card', { input: card({ german: '  Haus\u200b  ', note: 'a"b\\c\n' }) }, 'POST', '/api/tamsel/cards',
        '{"article":"der","example":"Der Hund bellt.","german":"  Haus\u200b  ","note":"a\\"b\\\\c\\n","plural":"Hunde","theme":"Tiere","translation":"dog"}'],
      ['tamsel_update_card', { cardId: id, input: card() }, 'PATCH', `/api/tamsel/cards/${id}`, CARD_BODY],
      ['tamsel_delete_card', { cardId: id }, 'DELETE', `/api/tamsel/cards/${id}`],
      ['tamsel_delete_cards', { cardIds: ['abcdef01', 'ABCDEF01', 'abcdef01'] }, 'DELETE', '/api/tamsel/cards', '{"cardIds":["abcdef01","ABCDEF01","abcdef01"]}'],
      ['tamsel_delete_cards', { cardIds: Array(100).fill('0123abcd') }, 'DELETE', '/api/tamsel/cards', JSON.stringify({ cardIds: Array(100).fill('0123abcd') })],
      ['tamsel_bootstrap', {}, 'GET', '/api/tamsel/bootstrap'],
      ['tamsel_train_next', {}, 'GET', '/api/tamsel/train/next'],
      ['tamsel_progress', {}, 'GET', '/api/tamsel/progress'],
      ['tamsel_grade', { cardId: id, action: 'forgot' }, 'POST', '/api/tamsel/train/grade', `{"action":"forgot","cardId":"${id}"}`],
    ];
    for (const [cmd, args, method, path, body] of cases) {
      const sent = await callAndRecord(probe, double, cmd, args, '/api/tamsel');
      expectServiceRequest(double, user, sent, method, path, body);
    }
  });

  it('keeps, searches, trains and deletes cards at the double', async () => {
    // Start from an empty deck: the request table above created cards of its own.
    const existing = await probe.ok<{ cards: Array<{ id: string }> }>('tamsel_cards', list({ limit: 100 }));
    if (existing.cards.length > 0) await probe.ok('tamsel_delete_cards', { cardIds: existing.cards.map((c) => c.id) });
    const made: string[] = [];
    for (const [german, translation, theme] of [['Hund', 'dog', 'Tiere'], ['Katze', 'cat', 'Tiere'], ['Haus', 'house', 'Wohnen']]) {
      const reply = await probe.ok<{ card: { id: string }; progress: { active: number }; train: { due: number } }>(
        'tamsel_create_card', { input: card({ german, translation, theme }) });
      made.push(reply.card.id);
    }
    const animals = await probe.ok<{ cards: Array<{ german: string }>; nextOffset: number | null }>('tamsel_cards', list({ theme: 'Tiere', limit: 1 }));
    expect(animals.cards.map((c) => c.german)).toEqual(['Hund']);
    expect(animals.nextOffset).toBe(1);
    const search = await probe.ok<{ cards: Array<{ german: string }> }>('tamsel_cards', list({ q: 'hous' }));
    expect(search.cards.map((c) => c.german)).toEqual(['Haus']);

    const graded = await probe.ok<{ card: { stage: number }; progress: { todayPoints: number }; train: { due: number } }>(
      'tamsel_grade', { cardId: made[0]!.toUpperCase(), action: 'remember' });
    expect(graded.card.stage).toBe(1);
    expect(graded.progress.todayPoints).toBeGreaterThan(0);
    expect(graded.train.due).toBe(2);

    // The DELETE body arrives: the selection, repeats included, removes exactly these cards.
    const deleted = await probe.ok<{ deleted: number; progress: { active: number } }>(
      'tamsel_delete_cards', { cardIds: [made[1], made[1], made[2]] });
    expect(deleted).toMatchObject({ deleted: 2, progress: { active: 1 } });
    const boot = await probe.ok<{ themes: string[]; train: { active: number }; settings: unknown; progress: unknown }>('tamsel_bootstrap');
    expect(boot.themes).toEqual(['Tiere']);
    expect(boot.train.active).toBe(1);
    expect(await probe.call('tamsel_delete_card', { cardId: made[0] })).toMatchObject({ ok: { progress: { active: 0 } } });
    expect(await probe.call('tamsel_delete_card', { cardId: made[0] })).toEqual({ error: 'Card not found.' });
  });

  it('reads failures by sender and status', async () => {
    const cases: Array<[string, Record<string, unknown>, string, string, object, string]> = [
      // No reply: the sender decides the sentence.
      ['tamsel_cards', list(), 'GET', '/api/tamsel/cards', { status: 200, close: true }, AUTH_UNREACHABLE],
      ['tamsel_delete_card', { cardId: 'abcdef01' }, 'DELETE', '/api/tamsel/cards/abcdef01', { status: 200, close: true }, AUTH_UNREACHABLE],
      ['tamsel_progress', {}, 'GET', '/api/tamsel/progress', { status: 200, close: true }, AUTH_UNREACHABLE],
      ['tamsel_create_card', { input: card() }, 'POST', '/api/tamsel/cards', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_update_card', { cardId: 'abcdef01', input: card() }, 'PATCH', '/api/tamsel/cards/abcdef01', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_delete_cards', { cardIds: ['abcdef01'] }, 'DELETE', '/api/tamsel/cards', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_grade', { cardId: 'abcdef01', action: 'forgot' }, 'POST', '/api/tamsel/train/grade', { status: 200, close: true }, SERVICE_UNREACHABLE],
      ['tamsel_delete_card', { cardId: 'abcdef01' }, 'DELETE', '/api/tamsel/cards/abcdef01', { status: 204 }, INVALID_RESPONSE],
      ['tamsel_bootstrap', {}, 'GET', '/api/tamsel/bootstrap', { status: 200, body: 'not json' }, INVALID_RESPONSE],
      ['tamsel_train_next', {}, 'GET', '/api/tamsel/train/next', { status: 503, body: '{"error":"down"}' }, UNAVAILABLE],
      ['tamsel_progress', {}, 'GET', '/api/tamsel/progress', { status: 403, body: '{"error":"No studying today."}' }, 'No studying today.'],
      ['tamsel_progress', {}, 'GET', '/api/tamsel/progress', { status: 403, body: 'nope' }, REJECTED],
    ];
    for (const [cmd, args, method, path, reply, sentence] of cases) {
      const closes = (reply as { close?: boolean }).close === true;
      // A request just before makes sure the closed connection is a reused one, the case
      // in which a resend could come from; the request must reach the service only once.
      if (closes) await probe.ok('tamsel_progress');
      double.clearRequests();
      double.script(method, path, reply as never);
      expect([cmd, await probe.call(cmd, args)]).toEqual([cmd, { error: sentence }]);
      if (closes) expect(requestsFor(double, method, path), cmd).toHaveLength(1);
    }
    // Replies pass through with every object's keys sorted and the last of a repeated key.
    double.script('GET', '/api/tamsel/progress', { status: 200, body: '{"b":1,"a":{"y":1,"x":2},"b":3}' });
    expect(await probe.call('tamsel_progress')).toEqual({ ok: { a: { x: 2, y: 1 }, b: 3 } });

    // A 401 signs the user out: the next command fails before any network access.
    double.script('GET', '/api/tamsel/train/next', { status: 401, body: '{"error":"expired"}' });
    expect(await probe.call('tamsel_train_next')).toEqual({ error: AUTH_REQUIRED });
    double.clearRequests();
    expect(await probe.call('tamsel_progress')).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
  });
});
