import type { LearningPulseOutcome, WordgarthGame } from './wordgarth/record.ts';

// Records as the service sends them. The page reads them and never builds them, except the
// input records it sends back.

export interface TamselCard {
  id: string;
  german: string;
  translation: string;
  article: string;
  plural: string;
  example: string;
  note: string;
  theme: string;
  stage: number;
  failureCount: number;
  /** Seconds since the Unix epoch. */
  nextReviewAt: number;
}

/** The record a new or edited card is sent as. */
export interface TamselCardInput {
  article: string;
  example: string;
  german: string;
  note: string;
  plural: string;
  theme: string;
  translation: string;
}

export interface CardPage {
  cards: TamselCard[];
  nextOffset?: number | null;
}

export interface TrainingCard {
  id: string;
  promptTitle: string;
  promptText: string;
  task: string;
  stage: number;
  answerLines: string[];
}

export interface TrainState {
  active: number;
  card: TrainingCard | null;
  due: number;
}

export interface PointsDay {
  date: string;
  points: number;
}

export interface TamselProgress {
  active: number;
  due: number;
  learnedToday: boolean;
  pointsHistory: PointsDay[];
  stages: Record<string, number>;
  todayPoints: number;
}

export interface TamselSettings {
  nativeLabel: string;
  onboarded: boolean;
  [key: string]: unknown;
}

/** What the bootstrap and every card change answer (the change may carry its card). */
export interface StudyReply {
  card?: TamselCard | null;
  progress?: TamselProgress;
  train?: TrainState;
  settings?: TamselSettings;
  themes?: string[];
}

export type GradeAction = 'remember' | 'forgot';

export interface LogEntry {
  /** Milliseconds since the Unix epoch. */
  at: number;
  message: string;
  operation: string;
}

// The planner.

export interface PlanStateEntry {
  checked: boolean;
  status: PlanStatus;
}

export type PlanStatus = 'pending' | 'done' | 'skipped';

export interface AlmericDiary {
  mood: string;
  planState: Record<string, PlanStateEntry>;
  text: string;
}

export interface AlmericPlan {
  accent: boolean;
  createdDate: string | null;
  id: string;
  text: string;
}

export interface AlmericDay {
  date: string;
  diary: AlmericDiary;
  plans: AlmericPlan[];
}

export interface AlmericEvent {
  id: string;
  title: string;
  description: string;
  eventAt: number;
  eventIso: string;
  remindOffsetMin: number | null;
  reminderEnabled: boolean;
  notifyAtEventTime: boolean;
  remainingSeconds: number;
}

export interface AlmericEventInput {
  description: string;
  eventAt: string;
  notifyAtEventTime: boolean;
  remindOffsetMin: number | null;
  reminderEnabled: boolean;
  title: string;
}

export interface AlmericBootstrap {
  today: AlmericDay;
  events: AlmericEvent[];
  timezone?: string;
}

export type Phase = 'idle' | 'loading' | 'ready';

export interface AlmericSnapshot {
  bootstrap: AlmericBootstrap | null;
  busy: string | null;
  calendar: AlmericDay | null;
  error: string | null;
  events: AlmericEvent[];
  eventsLoaded: boolean;
  eventsLoading: boolean;
  eventsIncludePast: boolean;
  phase: Phase;
  refreshing: boolean;
  selectedDate: string;
  /** A save was dropped when the area was left; the next visit reloads. */
  stale: boolean;
}

export interface TamselSnapshot {
  busy: string | null;
  /** The signed-in user's learning-area record. */
  wordgarth: WordgarthGame;
  cards: TamselCard[];
  cardsHasMore: boolean;
  cardsLoaded: boolean;
  cardsLoading: boolean;
  error: string | null;
  logs: LogEntry[];
  phase: Phase;
  refreshing: boolean;
  progress: TamselProgress;
  settings: TamselSettings;
  almeric: AlmericSnapshot;
  themes: string[];
  train: TrainState;
}

export interface GradeOutcome {
  changed: boolean;
  /** The learning pulse this answer completed, if any. */
  reward: LearningPulseOutcome | null;
}
