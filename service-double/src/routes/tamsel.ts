// Tamsel study tools: study cards with a small training ladder, and the Almericvesket
// diary planner (events, days with plans and a diary). Everything is kept per user.
import { randomBytes } from 'node:crypto';
import { error, jsonBody, ok, type DoubleRequest, type Router } from '../router.ts';
import { isReply, type DoubleState, type DoubleUser } from '../state.ts';

const CARD_FIELDS = ['article', 'example', 'german', 'note', 'plural', 'theme', 'translation'] as const;
type CardField = (typeof CARD_FIELDS)[number];

export interface DoubleCard extends Record<CardField, string> {
  id: string;
  stage: number;
  /** Times the card was graded "forgot". */
  failureCount: number;
  /** Seconds since the Unix epoch. */
  nextReviewAt: number;
  createdAt: number;
}

export interface DoubleEvent {
  id: string;
  description: string;
  /** The moment as the page sent it (an ISO 8601 text). */
  eventAt: string;
  notifyAtEventTime: boolean;
  remindOffsetMin: number | null;
  reminderEnabled: boolean;
  title: string;
}

export interface DoubleDay {
  date: string;
  diary: { mood: string; planState: unknown; text: string };
  plans: Array<{ accent: boolean; createdDate: string | null; id: string; text: string }>;
}

interface UserStudy {
  cards: DoubleCard[];
  /** Points per calendar date (YYYY-MM-DD). */
  points: Map<string, number>;
  events: DoubleEvent[];
  days: Map<string, DoubleDay>;
}

export class TamselState {
  #byUser = new Map<string, UserStudy>();

  /** Test control: changes a user's card in place (make it due, set its stage). */
  setCard(userId: string, cardId: string, change: Partial<Pick<DoubleCard, 'stage' | 'nextReviewAt' | 'failureCount'>>): boolean {
    const card = this.#byUser.get(userId)?.cards.find((c) => c.id === cardId);
    if (!card) return false;
    Object.assign(card, change);
    return true;
  }

  /** Test control: every card of the user due now. */
  makeAllDue(userId: string): void {
    for (const card of this.#byUser.get(userId)?.cards ?? []) card.nextReviewAt = nowSeconds() - 1;
  }

  /** Test control: cards added straight to a user's deck, due now, in the order given. */
  addCards(userId: string, cards: { german: string; translation: string; stage?: number }[]): DoubleCard[] {
    let study = this.#byUser.get(userId);
    if (!study) {
      study = { cards: [], points: new Map(), events: [], days: new Map() };
      this.#byUser.set(userId, study);
    }
    const due = nowSeconds() - 1;
    const added = cards.map((c, i): DoubleCard => ({
      id: hexId(),
      article: '',
      example: '',
      german: c.german,
      note: '',
      plural: '',
      theme: 'other',
      translation: c.translation,
      stage: c.stage ?? 0,
      failureCount: 0,
      nextReviewAt: due,
      createdAt: due + i,
    }));
    study.cards.push(...added);
    return added;
  }

  cardsOf(userId: string): readonly DoubleCard[] {
    return this.#byUser.get(userId)?.cards ?? [];
  }

  of(user: DoubleUser): UserStudy {
    let study = this.#byUser.get(user.id);
    if (!study) {
      study = { cards: [], points: new Map(), events: [], days: new Map() };
      this.#byUser.set(user.id, study);
    }
    return study;
  }
}

const hexId = (): string => randomBytes(8).toString('hex');
const nowSeconds = (): number => Math.floor(Date.now() / 1000);
const isoDate = (ms: number): string => new Date(ms).toISOString().slice(0, 10);
/** Days until the next review for each stage of the ladder (0 to 8). */
const INTERVAL_DAYS = [0, 1, 2, 4, 7, 14, 30, 60, 120];

function objectBody(req: DoubleRequest): Record<string, unknown> | undefined {
  const body = jsonBody<Record<string, unknown>>(req);
  return body && typeof body === 'object' && !Array.isArray(body) ? body : undefined;
}

function cardFields(body: Record<string, unknown> | undefined): Record<CardField, string> | undefined {
  if (!body) return undefined;
  const out = {} as Record<CardField, string>;
  for (const key of CARD_FIELDS) {
    const value = body[key];
    if (typeof value !== 'string') return undefined;
    out[key] = value;
  }
  if (out.german.trim() === '' || out.translation.trim() === '') return undefined;
  return out;
}

function progressOf(study: UserStudy): Record<string, unknown> {
  const now = nowSeconds();
  const today = isoDate(Date.now());
  const stages: Record<string, number> = {};
  for (const card of study.cards) stages[String(card.stage)] = (stages[String(card.stage)] ?? 0) + 1;
  const pointsHistory = [];
  for (let back = 6; back >= 0; back--) {
    const date = isoDate(Date.now() - back * 86_400_000);
    pointsHistory.push({ date, points: study.points.get(date) ?? 0 });
  }
  return {
    active: study.cards.length,
    due: study.cards.filter((c) => c.nextReviewAt <= now).length,
    learnedToday: (study.points.get(today) ?? 0) > 0,
    pointsHistory,
    stages,
    todayPoints: study.points.get(today) ?? 0,
  };
}

function trainingCard(card: DoubleCard): Record<string, unknown> {
  const toGerman = card.stage % 2 === 1;
  return {
    id: card.id,
    promptTitle: toGerman ? 'Translate into German' : 'What does this mean?',
    promptText: toGerman ? card.translation : card.german,
    task: toGerman ? 'native_to_de' : 'de_to_native',
    stage: card.stage,
    answerLines: [`German: ${card.german}`, `Meaning: ${card.translation}`],
  };
}

function trainOf(study: UserStudy): Record<string, unknown> {
  const now = nowSeconds();
  const due = study.cards
    .filter((c) => c.nextReviewAt <= now)
    .sort((a, b) => a.nextReviewAt - b.nextReviewAt || a.createdAt - b.createdAt);
  return { active: study.cards.length, card: due[0] ? trainingCard(due[0]) : null, due: due.length };
}

function withState(study: UserStudy, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...extra, progress: progressOf(study), train: trainOf(study) };
}

/** A day never saved, as the service answers it. */
function emptyDay(date: string): DoubleDay {
  return { date, diary: { mood: '🙂', planState: {}, text: '' }, plans: [] };
}

/** The event as the service answers it: its time as a number and as text, and what remains. */
function eventRecord(event: DoubleEvent): Record<string, unknown> {
  const ms = Date.parse(event.eventAt);
  const at = Number.isNaN(ms) ? 0 : Math.floor(ms / 1000);
  return {
    ...event,
    eventAt: at,
    eventIso: Number.isNaN(ms) ? '' : new Date(ms).toISOString(),
    remainingSeconds: at - nowSeconds(),
  };
}

function eventFields(body: Record<string, unknown> | undefined): Omit<DoubleEvent, 'id'> | undefined {
  if (!body) return undefined;
  const { description, eventAt, notifyAtEventTime, remindOffsetMin, reminderEnabled, title } = body;
  if (typeof description !== 'string' || typeof eventAt !== 'string' || typeof title !== 'string')
    return undefined;
  if (typeof notifyAtEventTime !== 'boolean' || typeof reminderEnabled !== 'boolean') return undefined;
  if (remindOffsetMin !== null && typeof remindOffsetMin !== 'number') return undefined;
  return { description, eventAt, notifyAtEventTime, remindOffsetMin, reminderEnabled, title };
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

export function registerTamselRoutes(router: Router, state: DoubleState): void {
  const tamsel = state.feature('tamsel', () => new TamselState());
  /** Runs the handler with the signed-in user's study data, or answers 401. */
  const withStudy =
    (handler: (study: UserStudy, req: DoubleRequest, params: Record<string, string>) => ReturnType<typeof ok>) =>
    (req: DoubleRequest, params: Record<string, string>) => {
      const user = state.requireUser(req);
      if (isReply(user)) return user;
      return handler(tamsel.of(user), req, params);
    };

  router.add('GET', '/api/tamsel/cards', withStudy((study, req) => {
    const limit = Number(req.query.get('limit') ?? 50);
    const offset = Number(req.query.get('offset') ?? 0);
    const q = (req.query.get('q') ?? '').trim().toLowerCase();
    const theme = (req.query.get('theme') ?? '').trim();
    const matching = study.cards.filter(
      (c) =>
        (theme === '' || c.theme === theme) &&
        (q === '' || [c.german, c.translation, c.example, c.note].some((text) => text.toLowerCase().includes(q))),
    );
    const cards = matching.slice(offset, offset + limit);
    return ok({ cards, nextOffset: offset + limit < matching.length ? offset + limit : null });
  }));

  router.add('POST', '/api/tamsel/cards', withStudy((study, req) => {
    const fields = cardFields(objectBody(req));
    if (!fields) return error(400, 'The card is malformed.');
    const card: DoubleCard = { id: hexId(), ...fields, stage: 0, failureCount: 0, nextReviewAt: nowSeconds(), createdAt: nowSeconds() };
    study.cards.push(card);
    return ok(withState(study, { card }));
  }));

  router.add('PATCH', '/api/tamsel/cards/:id', withStudy((study, req, params) => {
    const card = study.cards.find((c) => c.id.toLowerCase() === params.id!.toLowerCase());
    if (!card) return error(404, 'Card not found.');
    const fields = cardFields(objectBody(req));
    if (!fields) return error(400, 'The card is malformed.');
    Object.assign(card, fields);
    return ok(withState(study, { card }));
  }));

  router.add('DELETE', '/api/tamsel/cards/:id', withStudy((study, _req, params) => {
    const before = study.cards.length;
    study.cards = study.cards.filter((c) => c.id.toLowerCase() !== params.id!.toLowerCase());
    if (study.cards.length === before) return error(404, 'Card not found.');
    return ok(withState(study));
  }));

  // A DELETE with a body: the selection must arrive, or nothing is removed.
  router.add('DELETE', '/api/tamsel/cards', withStudy((study, req) => {
    const body = objectBody(req);
    const ids = body?.cardIds;
    if (!Array.isArray(ids) || ids.some((id) => typeof id !== 'string'))
      return error(400, 'The card selection is missing.');
    const wanted = new Set((ids as string[]).map((id) => id.toLowerCase()));
    const before = study.cards.length;
    study.cards = study.cards.filter((c) => !wanted.has(c.id.toLowerCase()));
    return ok(withState(study, { deleted: before - study.cards.length }));
  }));

  router.add('GET', '/api/tamsel/bootstrap', withStudy((study) =>
    ok(withState(study, {
      settings: { dailyGoal: 20, nativeLanguage: 'en' },
      themes: [...new Set(study.cards.map((c) => c.theme).filter((t) => t !== ''))].sort(),
    })),
  ));

  router.add('GET', '/api/tamsel/train/next', withStudy((study) => ok(trainOf(study))));
  router.add('GET', '/api/tamsel/progress', withStudy((study) => ok(progressOf(study))));

  router.add('POST', '/api/tamsel/train/grade', withStudy((study, req) => {
    const body = objectBody(req);
    const card = study.cards.find((c) => typeof body?.cardId === 'string' && c.id.toLowerCase() === body.cardId.toLowerCase());
    if (!card) return error(404, 'Card not found.');
    if (body?.action === 'remember') {
      card.stage = Math.min(8, card.stage + 1);
      const today = isoDate(Date.now());
      study.points.set(today, (study.points.get(today) ?? 0) + 10);
    } else if (body?.action === 'forgot') {
      card.stage = 0;
      card.failureCount += 1;
    } else {
      return error(400, 'The grade is malformed.');
    }
    card.nextReviewAt = nowSeconds() + INTERVAL_DAYS[card.stage]! * 86_400;
    return ok(withState(study, { card }));
  }));

  // The diary planner.
  router.add('GET', '/api/tamsel/almeric/bootstrap', withStudy((study) =>
    ok({ events: upcoming(study.events, false), timezone: 'UTC', today: dayOf(study, isoDate(Date.now())) }),
  ));

  router.add('GET', '/api/tamsel/almeric/events', withStudy((study, req) => {
    const flag = req.query.get('includePast');
    if (flag !== '1' && flag !== '0') return error(400, 'includePast must be 1 or 0.');
    return ok({ events: upcoming(study.events, flag === '1') });
  }));

  router.add('POST', '/api/tamsel/almeric/events', withStudy((study, req) => {
    const fields = eventFields(objectBody(req));
    if (!fields) return error(400, 'The event is malformed.');
    const event: DoubleEvent = { id: hexId(), ...fields };
    study.events.push(event);
    return ok({ event: eventRecord(event) });
  }));

  router.add('PATCH', '/api/tamsel/almeric/events/:id', withStudy((study, req, params) => {
    const event = study.events.find((e) => e.id.toLowerCase() === params.id!.toLowerCase());
    if (!event) return error(404, 'Event not found.');
    const fields = eventFields(objectBody(req));
    if (!fields) return error(400, 'The event is malformed.');
    Object.assign(event, fields);
    return ok({ event: eventRecord(event) });
  }));

  router.add('DELETE', '/api/tamsel/almeric/events/:id', withStudy((study, _req, params) => {
    const before = study.events.length;
    study.events = study.events.filter((e) => e.id.toLowerCase() !== params.id!.toLowerCase());
    if (study.events.length === before) return error(404, 'Event not found.');
    return ok({ ok: true });
  }));

  router.add('GET', '/api/tamsel/almeric/day', withStudy((study, req) => {
    const date = req.query.get('date') ?? '';
    if (!DATE.test(date)) return error(400, 'The date is malformed.');
    return ok(dayOf(study, date));
  }));

  const saveDay = (study: UserStudy, body: Record<string, unknown> | undefined, parts: Array<'diary' | 'plans'>) => {
    const date = body?.date;
    if (typeof date !== 'string' || !DATE.test(date)) return error(400, 'The date is malformed.');
    const day = study.days.get(date) ?? emptyDay(date);
    for (const part of parts) {
      if (part === 'diary') {
        const diary = body!.diary as DoubleDay['diary'] | undefined;
        if (!diary || typeof diary !== 'object' || typeof diary.mood !== 'string' || typeof diary.text !== 'string')
          return error(400, 'The diary is malformed.');
        day.diary = { mood: diary.mood, planState: diary.planState, text: diary.text };
      } else {
        if (!Array.isArray(body!.plans)) return error(400, 'The plans are malformed.');
        day.plans = body!.plans as DoubleDay['plans'];
      }
    }
    study.days.set(date, day);
    return ok(day);
  };
  router.add('PUT', '/api/tamsel/almeric/day', withStudy((study, req) => saveDay(study, objectBody(req), ['diary', 'plans'])));
  router.add('PUT', '/api/tamsel/almeric/diary', withStudy((study, req) => saveDay(study, objectBody(req), ['diary'])));
  router.add('PUT', '/api/tamsel/almeric/plans', withStudy((study, req) => saveDay(study, objectBody(req), ['plans'])));
}

/** Events in time order; past ones (by a readable eventAt) only when asked for. */
function upcoming(events: DoubleEvent[], includePast: boolean): Record<string, unknown>[] {
  const now = Date.now();
  return events
    .filter((e) => includePast || !(Date.parse(e.eventAt) < now))
    .sort((a, b) => (Date.parse(a.eventAt) || 0) - (Date.parse(b.eventAt) || 0))
    .map(eventRecord);
}

function dayOf(study: UserStudy, date: string): DoubleDay {
  return study.days.get(date) ?? emptyDay(date);
}
