import { fetch_json, jsonRequest, type RequestOptions } from '../lib/transport/browser.ts';
import { invoke_command } from '../lib/transport/desktop.ts';
import { isDesktopShell } from '../lib/transport/shell.ts';
import type {
  AlmericBootstrap,
  AlmericDay,
  AlmericDiary,
  AlmericEvent,
  AlmericEventInput,
  AlmericPlan,
  CardPage,
  GradeAction,
  StudyReply,
  TamselCardInput,
  TamselProgress,
  TrainState,
} from './types.ts';

export const CARDS_UNAVAILABLE = 'Wordgarthe is unavailable.';
export const PLANNER_UNAVAILABLE = 'Almericvesket is unavailable.';

export interface CardListOptions {
  limit?: number;
  offset?: number;
  q?: string;
  theme?: string;
}

/** Everything the study tools ask of the service. */
export interface TamselApi {
  bootstrap(): Promise<StudyReply>;
  createCard(input: TamselCardInput): Promise<StudyReply>;
  updateCard(id: string, input: TamselCardInput): Promise<StudyReply>;
  deleteCard(id: string): Promise<StudyReply>;
  deleteCards(ids: string[]): Promise<StudyReply>;
  grade(id: string, action: GradeAction): Promise<StudyReply>;
  listCards(options: CardListOptions): Promise<CardPage>;
  nextTrain(): Promise<TrainState>;
  progress(): Promise<TamselProgress>;
  almericBootstrap(): Promise<AlmericBootstrap>;
  almericDay(date: string): Promise<AlmericDay>;
  almericSavePlans(date: string, plans: AlmericPlan[]): Promise<AlmericDay>;
  almericSaveDiary(date: string, diary: AlmericDiary): Promise<AlmericDay>;
  almericSaveDay(date: string, day: { diary: AlmericDiary; plans: AlmericPlan[] }): Promise<AlmericDay>;
  almericListEvents(includePast?: boolean): Promise<{ events: AlmericEvent[] }>;
  almericCreateEvent(input: AlmericEventInput): Promise<{ event: AlmericEvent }>;
  almericUpdateEvent(id: string, input: AlmericEventInput): Promise<{ event: AlmericEvent }>;
  almericDeleteEvent(id: string): Promise<void>;
}

type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

/** Desktop: the native commands check the arguments and add the session. */
export class TamselGateway implements TamselApi {
  readonly #invoke: Invoke;

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  bootstrap() {
    return this.#invoke<StudyReply>('tamsel_bootstrap');
  }
  createCard(input: TamselCardInput) {
    return this.#invoke<StudyReply>('tamsel_create_card', { input });
  }
  updateCard(cardId: string, input: TamselCardInput) {
    return this.#invoke<StudyReply>('tamsel_update_card', { cardId, input });
  }
  deleteCard(cardId: string) {
    return this.#invoke<StudyReply>('tamsel_delete_card', { cardId });
  }
  deleteCards(cardIds: string[]) {
    return this.#invoke<StudyReply>('tamsel_delete_cards', { cardIds });
  }
  grade(cardId: string, action: GradeAction) {
    return this.#invoke<StudyReply>('tamsel_grade', { action, cardId });
  }
  // The command takes all four arguments every time.
  listCards({ limit = 50, offset = 0, q = '', theme = '' }: CardListOptions) {
    return this.#invoke<CardPage>('tamsel_cards', { limit, offset, q, theme });
  }
  nextTrain() {
    return this.#invoke<TrainState>('tamsel_train_next');
  }
  progress() {
    return this.#invoke<TamselProgress>('tamsel_progress');
  }
  almericBootstrap() {
    return this.#invoke<AlmericBootstrap>('tamsel_almeric_bootstrap');
  }
  almericDay(date: string) {
    return this.#invoke<AlmericDay>('tamsel_almeric_day', { date });
  }
  almericSavePlans(date: string, plans: AlmericPlan[]) {
    return this.#invoke<AlmericDay>('tamsel_almeric_save_plans', { date, plans });
  }
  almericSaveDiary(date: string, diary: AlmericDiary) {
    return this.#invoke<AlmericDay>('tamsel_almeric_save_diary', { date, diary });
  }
  almericSaveDay(date: string, day: { diary: AlmericDiary; plans: AlmericPlan[] }) {
    return this.#invoke<AlmericDay>('tamsel_almeric_save_day', { input: { date, ...day } });
  }
  almericListEvents(includePast = false) {
    return this.#invoke<{ events: AlmericEvent[] }>('tamsel_almeric_events', { includePast });
  }
  almericCreateEvent(input: AlmericEventInput) {
    return this.#invoke<{ event: AlmericEvent }>('tamsel_almeric_create_event', { input });
  }
  almericUpdateEvent(eventId: string, input: AlmericEventInput) {
    return this.#invoke<{ event: AlmericEvent }>('tamsel_almeric_update_event', { eventId, input });
  }
  async almericDeleteEvent(eventId: string) {
    await this.#invoke('tamsel_almeric_delete_event', { eventId });
  }
}

type FetchJson = (url: string, init: RequestOptions, fallback: string) => Promise<unknown>;

const enc = encodeURIComponent;

/** Browser mode: the same operations on the service's paths, with the cookie session. */
export class TamselBrowserGateway implements TamselApi {
  readonly #fetch: FetchJson;

  constructor(fetchJson: FetchJson = fetch_json) {
    this.#fetch = fetchJson;
  }

  #cards<T>(path: string, init: RequestOptions = { method: 'GET' }): Promise<T> {
    return this.#fetch(path, init, CARDS_UNAVAILABLE) as Promise<T>;
  }
  #planner<T>(path: string, init: RequestOptions = { method: 'GET' }): Promise<T> {
    return this.#fetch(path, init, PLANNER_UNAVAILABLE) as Promise<T>;
  }

  bootstrap() {
    return this.#cards<StudyReply>('/api/tamsel/bootstrap');
  }
  createCard(input: TamselCardInput) {
    return this.#cards<StudyReply>('/api/tamsel/cards', jsonRequest('POST', input));
  }
  updateCard(id: string, input: TamselCardInput) {
    return this.#cards<StudyReply>(`/api/tamsel/cards/${enc(id)}`, jsonRequest('PATCH', input));
  }
  deleteCard(id: string) {
    return this.#cards<StudyReply>(`/api/tamsel/cards/${enc(id)}`, { method: 'DELETE' });
  }
  deleteCards(cardIds: string[]) {
    return this.#cards<StudyReply>('/api/tamsel/cards', jsonRequest('DELETE', { cardIds }));
  }
  grade(cardId: string, action: GradeAction) {
    return this.#cards<StudyReply>('/api/tamsel/train/grade', jsonRequest('POST', { action, cardId }));
  }
  listCards({ limit = 50, offset = 0, q = '', theme = '' }: CardListOptions) {
    const query = new URLSearchParams({ limit: String(limit), offset: String(offset) });
    if (q.trim() !== '') query.set('q', q.trim());
    if (theme.trim() !== '') query.set('theme', theme.trim());
    return this.#cards<CardPage>(`/api/tamsel/cards?${query.toString()}`);
  }
  nextTrain() {
    return this.#cards<TrainState>('/api/tamsel/train/next');
  }
  progress() {
    return this.#cards<TamselProgress>('/api/tamsel/progress');
  }
  almericBootstrap() {
    return this.#planner<AlmericBootstrap>('/api/tamsel/almeric/bootstrap');
  }
  almericDay(date: string) {
    return this.#planner<AlmericDay>(`/api/tamsel/almeric/day?date=${enc(date)}`);
  }
  almericSavePlans(date: string, plans: AlmericPlan[]) {
    return this.#planner<AlmericDay>('/api/tamsel/almeric/plans', jsonRequest('PUT', { date, plans }));
  }
  almericSaveDiary(date: string, diary: AlmericDiary) {
    return this.#planner<AlmericDay>('/api/tamsel/almeric/diary', jsonRequest('PUT', { date, diary }));
  }
  almericSaveDay(date: string, day: { diary: AlmericDiary; plans: AlmericPlan[] }) {
    return this.#planner<AlmericDay>('/api/tamsel/almeric/day', jsonRequest('PUT', { date, ...day }));
  }
  almericListEvents(includePast = false) {
    return this.#planner<{ events: AlmericEvent[] }>(`/api/tamsel/almeric/events?includePast=${includePast ? '1' : '0'}`);
  }
  almericCreateEvent(input: AlmericEventInput) {
    return this.#planner<{ event: AlmericEvent }>('/api/tamsel/almeric/events', jsonRequest('POST', input));
  }
  almericUpdateEvent(id: string, input: AlmericEventInput) {
    return this.#planner<{ event: AlmericEvent }>(`/api/tamsel/almeric/events/${enc(id)}`, jsonRequest('PATCH', input));
  }
  async almericDeleteEvent(id: string) {
    await this.#planner(`/api/tamsel/almeric/events/${enc(id)}`, { method: 'DELETE' });
  }
}

export function createTamselGateway(desktop: boolean = isDesktopShell()): TamselApi {
  return desktop ? new TamselGateway() : new TamselBrowserGateway();
}
