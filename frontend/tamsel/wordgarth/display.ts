import type { Bonuses } from './bonuses.ts';
import { FORGOTTEN_PER_PULSE, REMEMBERED_PER_PULSE, type WordgarthGame } from './record.ts';
import type { ServerSummary } from './summary.ts';
import type { Relic } from './tables.ts';

// The figures the rooms show; nothing here changes the record.

export function totalXp(game: WordgarthGame, summary: ServerSummary): number {
  return summary.serverXp + game.earnedXp;
}

export interface LevelSpan {
  level: number;
  start: number;
  end: number;
  /** 0..100 */
  percent: number;
}

export function levelSpan(total: number): LevelSpan {
  const level = Math.floor(Math.sqrt(Math.max(0, total) / 70)) + 1;
  const start = 70 * (level - 1) ** 2;
  const end = 70 * level ** 2;
  const percent = Math.min(100, Math.max(0, ((total - start) / Math.max(1, end - start)) * 100));
  return { level, start, end, percent };
}

export function recallPercent(game: WordgarthGame): number {
  const { rememberedAnswers: r, forgottenAnswers: f } = game.learning;
  return r + f === 0 ? 50 : Math.round((100 * r) / (r + f));
}

export function hasAnswers(game: WordgarthGame): boolean {
  return game.learning.rememberedAnswers + game.learning.forgottenAnswers > 0;
}

export function pulsePercent(game: WordgarthGame): number {
  const { rememberedTowardAction: r, forgottenTowardAction: f } = game.learning;
  return Math.max(r / REMEMBERED_PER_PULSE, f / FORGOTTEN_PER_PULSE) * 100;
}

export function chancePercent(game: WordgarthGame, bonuses: Bonuses): number {
  return Math.round(28 + 8 * game.pity + bonuses.artifactChancePercent);
}

export function discoveryChanceText(game: WordgarthGame, bonuses: Bonuses): string {
  return game.pity >= 2 ? 'Guaranteed' : `${chancePercent(game, bonuses)}%`;
}

export function pulsesToGuarantee(game: WordgarthGame): number {
  return Math.max(0, 3 - game.pity);
}

export function behavioursAwake(game: WordgarthGame): number {
  return Math.min(6, Math.floor((game.actionCount + game.learning.vocabularyBlooms) / 5));
}

/** "k more remembered answers to a discovery pulse", by whichever counter is further along. */
export function pulseNeedText(game: WordgarthGame): string {
  const { rememberedTowardAction: r, forgottenTowardAction: f } = game.learning;
  const byRemembered = r / REMEMBERED_PER_PULSE >= f / FORGOTTEN_PER_PULSE;
  const k = byRemembered ? REMEMBERED_PER_PULSE - r : FORGOTTEN_PER_PULSE - f;
  const kind = byRemembered ? 'remembered' : 'forgotten';
  return `${k} more ${kind} answer${k === 1 ? '' : 's'} to a discovery pulse`;
}

export function relicEffectText(relic: Relic, level: number): string {
  const n = relic.value + Math.max(0, level - 1);
  switch (relic.trait) {
    case 'focus':
      return `+${Math.ceil(n / 2)}% XP per completed learning pulse`;
    case 'memory':
      return `+${Math.ceil(n / 4)}% XP from durable recall`;
    case 'curiosity':
      return `+${Math.ceil(n / 3)} points to artifact discovery chance`;
    case 'precision':
      return `+${n}% dust from duplicate artifacts`;
    case 'momentum':
      return `+${Math.ceil(n / 2)}% world light per learning pulse`;
    case 'context':
      return `+${Math.ceil(n / 4)}% world light from connected context`;
  }
}

export function countdownText(next: number | null, now: number): string {
  if (next === null) return 'No mature words yet';
  if (next <= now) return 'Ready now';
  const m = Math.ceil((next - now) / 60_000);
  return m >= 60 ? `${Math.floor(m / 60)}h ${m % 60}m` : `${m} min`;
}

/** When the trail room should look at the clock again. */
export function clockDelay(next: number | null, now: number): number {
  if (next !== null && next > now) return Math.min(60_000, Math.max(1_000, next - now));
  return 60_000;
}

export function recallLine(game: WordgarthGame): string {
  if (!hasAnswers(game)) return 'Let’s remember our first German word.';
  const recall = recallPercent(game);
  if (recall >= 70) return 'Your recall current feels bright today.';
  if (recall >= 45) return 'This is the useful edge where memory grows.';
  return 'Forgotten words are not failures. They show us the path.';
}

export function recallBalanceText(game: WordgarthGame): string {
  if (!hasAnswers(game)) return 'A neutral signal until your first answer';
  const recall = recallPercent(game);
  if (recall >= 70) return 'A strong recall current';
  if (recall >= 45) return 'A useful learning edge';
  return 'New connections are forming';
}

/** Relic glyph motion: a slow loop whose timing follows the relic's animation index. */
export function relicMotion(index: number): { variant: number; delay: number; duration: number } {
  return { variant: index % 12, delay: -0.11 * (index % 17), duration: 2.8 + 0.13 * (index % 11) };
}

export function spriteMotion(sprite: number): { delay: number; duration: number } {
  return { delay: -0.19 * (sprite % 7), duration: 3.2 + 0.27 * (sprite % 9) };
}

export function levelRings(level: number): number[] {
  const rings = Math.min(5, Math.max(0, level - 1));
  return Array.from({ length: rings }, (_, k) => k * 72);
}
