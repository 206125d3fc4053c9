import { countAnswer, finishAnswer } from './pulse.ts';
import { cloneGame, TRAIL_GATE_MS, TRAIL_STAGE, type RuleResult, type TrailWord, type WordgarthGame } from './record.ts';
import type { ServerSummary } from './summary.ts';
import { cutText } from './text.ts';

export interface TrailCard {
  german: string;
  id: string;
  stage: unknown;
  translation: string;
}

export function clampStage(stage: unknown): number {
  if (typeof stage !== 'number' || !Number.isFinite(stage)) return 0;
  return Math.min(8, Math.max(0, Math.round(stage)));
}

/** Changes `game` (a copy owned by the caller). */
export function updateJourney(game: WordgarthGame, card: TrailCard, remembered: boolean, now: number): void {
  const id = cutText(String(card.id ?? '').trim(), 128);
  if (id === '') return;
  const words = game.journey.words;
  const at = words.findIndex((w) => w.id === id);
  const existing = at >= 0 ? words[at]! : null;
  const from = existing ? existing.stage : clampStage(card.stage);
  const stage = remembered ? Math.min(8, from + 1) : Math.max(0, from - 1);
  const german = cutText(String(card.german ?? '').trim(), 256);
  const translation = cutText(String(card.translation ?? '').trim(), 512);
  if (!existing && !(remembered && stage >= TRAIL_STAGE && german !== '' && translation !== '')) return;
  const word: TrailWord = {
    eligibleAt: existing ? existing.eligibleAt : now,
    german: existing && german === '' ? existing.german : german,
    id,
    lastJourneyAt: existing ? existing.lastJourneyAt : null,
    remembered: existing ? existing.remembered : 0,
    stage,
    translation: existing && translation === '' ? existing.translation : translation,
  };
  if (existing) {
    words[at] = word;
  } else {
    words.push(word);
    if (!game.journey.remainingWordIds.includes(id)) game.journey.remainingWordIds.push(id);
  }
  if (game.journey.nextAvailableAt === null) {
    game.journey.nextAvailableAt = words.length === 0 ? null : Math.min(...words.map((w) => w.eligibleAt));
  }
}

function eligible(word: TrailWord, now: number): boolean {
  return word.eligibleAt <= now && word.stage >= TRAIL_STAGE;
}

const collator = new Intl.Collator();

export function journeyQueue(game: WordgarthGame, now: number): TrailWord[] {
  const byId = new Map<string, TrailWord>();
  for (const word of game.journey.words) if (eligible(word, now) && !byId.has(word.id)) byId.set(word.id, word);
  const queue: TrailWord[] = [];
  const seen = new Set<string>();
  for (const id of game.journey.remainingWordIds) {
    const word = byId.get(id);
    if (word && !seen.has(id)) {
      seen.add(id);
      queue.push(word);
    }
  }
  if (queue.length > 0) return queue;
  return [...byId.values()].sort(
    (a, b) => (a.lastJourneyAt ?? 0) - (b.lastJourneyAt ?? 0) || collator.compare(a.id, b.id),
  );
}

function gateOpen(game: WordgarthGame, now: number): boolean {
  const next = game.journey.nextAvailableAt;
  return next === null || next <= now;
}

export function currentJourneyWord(game: WordgarthGame, now: number): TrailWord | null {
  if (!gateOpen(game, now)) return null;
  return journeyQueue(game, now)[0] ?? null;
}

export function nextJourneyTime(game: WordgarthGame, now: number): number | null {
  const next = game.journey.nextAvailableAt;
  if (next !== null && next > now) return next;
  if (journeyQueue(game, now).length > 0) return now;
  let earliest: number | null = null;
  for (const word of game.journey.words) {
    if (word.stage >= TRAIL_STAGE && word.eligibleAt > now && (earliest === null || word.eligibleAt < earliest)) {
      earliest = word.eligibleAt;
    }
  }
  return earliest;
}

export function answerJourney(game: WordgarthGame, summary: ServerSummary, remembered: boolean, now: number): RuleResult {
  const queue = journeyQueue(game, now);
  const asked = gateOpen(game, now) ? queue[0] : undefined;
  const next = cloneGame(game);
  if (!asked) return { game: next, outcome: null };
  const journey = next.journey;
  journey.remainingWordIds = queue.slice(1).map((w) => w.id);
  journey.position += remembered ? 1 : -1;
  journey.bestPosition = Math.max(journey.bestPosition, journey.position);
  journey.nextAvailableAt = now + TRAIL_GATE_MS;
  if (journey.remainingWordIds.length === 0) journey.roundsCompleted += 1;
  journey.words = journey.words.map((w) =>
    w.id === asked.id ? { ...w, lastJourneyAt: now, remembered: w.remembered + (remembered ? 1 : 0) } : w,
  );
  countAnswer(next, remembered, now);
  return finishAnswer(next, summary, remembered, 'journey', now);
}
