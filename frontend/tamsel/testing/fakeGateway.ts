import type { TamselApi } from '../gateway.ts';
import type { AlmericDay, AlmericEvent, StudyReply, TamselCard, TrainingCard } from '../types.ts';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function card(id: string, extra: Partial<TamselCard> = {}): TamselCard {
  return {
    id,
    german: `Wort ${id}`,
    translation: `word ${id}`,
    article: '',
    plural: '',
    example: '',
    note: '',
    theme: 'other',
    stage: 0,
    failureCount: 0,
    nextReviewAt: 0,
    ...extra,
  };
}

export function trainingCard(id: string, stage = 0): TrainingCard {
  return { id, promptTitle: 'What does this mean?', promptText: `Wort ${id}`, task: 'de_to_native', stage, answerLines: [] };
}

export function studyReply(extra: StudyReply = {}): StudyReply {
  return {
    progress: { active: 1, due: 1, learnedToday: false, pointsHistory: [], stages: { '0': 1 }, todayPoints: 0 },
    train: { active: 1, card: null, due: 0 },
    ...extra,
  };
}

export function day(date: string, text = ''): AlmericDay {
  return { date, diary: { mood: '🙂', planState: {}, text }, plans: [] };
}

export function event(id: string, eventAt: number): AlmericEvent {
  return {
    id,
    title: `Event ${id}`,
    description: '',
    eventAt,
    eventIso: new Date(eventAt * 1000).toISOString(),
    remindOffsetMin: null,
    reminderEnabled: false,
    notifyAtEventTime: false,
    remainingSeconds: 100,
  };
}

type Method = keyof TamselApi;

/**
 * Records every call; a method answers from its queue of handlers when one is queued, else
 * from its default handler.
 */
export class FakeTamselGateway implements TamselApi {
  calls: { method: Method; args: unknown[] }[] = [];
  #queued = new Map<Method, ((...args: unknown[]) => Promise<unknown>)[]>();
  defaults: Partial<Record<Method, (...args: unknown[]) => Promise<unknown>>> = {
    bootstrap: async () => studyReply({ themes: ['food', 'travel'] }),
    listCards: async (options) => {
      const { offset = 0 } = options as { offset?: number };
      return { cards: [card(`c${offset}`)], nextOffset: null };
    },
    createCard: async () => studyReply({ card: card('new') }),
    updateCard: async (id) => studyReply({ card: card(id as string, { german: 'Neu' }) }),
    deleteCard: async () => studyReply(),
    deleteCards: async () => studyReply(),
    grade: async () => studyReply(),
    almericBootstrap: async () => ({ today: day('2026-12-16'), events: [], timezone: 'UTC' }),
    almericDay: async (date) => day(date as string),
    almericSavePlans: async (date, plans) => ({ ...day(date as string), plans }),
    almericSaveDiary: async (date, diary) => ({ ...day(date as string), diary }),
    almericSaveDay: async (date, d) => ({ date, ...(d as object) }),
    almericListEvents: async () => ({ events: [] }),
    almericCreateEvent: async () => ({ event: event('e1', 100) }),
    almericUpdateEvent: async (id) => ({ event: event(id as string, 50) }),
    almericDeleteEvent: async () => undefined,
  };

  /** The next call of the method waits for the returned deferred. */
  hold<T>(method: Method): Deferred<T> {
    const d = deferred<T>();
    this.queue(method, () => d.promise);
    return d;
  }

  queue(method: Method, handler: (...args: unknown[]) => Promise<unknown>): void {
    const list = this.#queued.get(method) ?? [];
    list.push(handler);
    this.#queued.set(method, list);
  }

  fail(method: Method, failure: unknown): void {
    this.queue(method, () => Promise.reject(failure));
  }

  count(method: Method): number {
    return this.calls.filter((c) => c.method === method).length;
  }

  argsOf(method: Method): unknown[][] {
    return this.calls.filter((c) => c.method === method).map((c) => c.args);
  }

  #call<T>(method: Method, args: unknown[]): Promise<T> {
    this.calls.push({ method, args });
    const queued = this.#queued.get(method)?.shift();
    const handler = queued ?? this.defaults[method];
    if (!handler) return Promise.reject(new Error(`No answer for ${method}.`));
    return handler(...args) as Promise<T>;
  }

  bootstrap = (...a: unknown[]) => this.#call<never>('bootstrap', a);
  createCard = (...a: unknown[]) => this.#call<never>('createCard', a);
  updateCard = (...a: unknown[]) => this.#call<never>('updateCard', a);
  deleteCard = (...a: unknown[]) => this.#call<never>('deleteCard', a);
  deleteCards = (...a: unknown[]) => this.#call<never>('deleteCards', a);
  grade = (...a: unknown[]) => this.#call<never>('grade', a);
  listCards = (...a: unknown[]) => this.#call<never>('listCards', a);
  nextTrain = (...a: unknown[]) => this.#call<never>('nextTrain', a);
  progress = (...a: unknown[]) => this.#call<never>('progress', a);
  almericBootstrap = (...a: unknown[]) => this.#call<never>('almericBootstrap', a);
  almericDay = (...a: unknown[]) => this.#call<never>('almericDay', a);
  almericSavePlans = (...a: unknown[]) => this.#call<never>('almericSavePlans', a);
  almericSaveDiary = (...a: unknown[]) => this.#call<never>('almericSaveDiary', a);
  almericSaveDay = (...a: unknown[]) => this.#call<never>('almericSaveDay', a);
  almericListEvents = (...a: unknown[]) => this.#call<never>('almericListEvents', a);
  almericCreateEvent = (...a: unknown[]) => this.#call<never>('almericCreateEvent', a);
  almericUpdateEvent = (...a: unknown[]) => this.#call<never>('almericUpdateEvent', a);
  almericDeleteEvent = (...a: unknown[]) => this.#call<never>('almericDeleteEvent', a);
}
