import { describe, expect, it } from 'vitest';
import { wordgarthBonuses } from './bonuses.ts';
import {
  behavioursAwake,
  clockDelay,
  countdownText,
  discoveryChanceText,
  levelRings,
  levelSpan,
  pulseNeedText,
  pulsePercent,
  pulsesToGuarantee,
  recallBalanceText,
  recallPercent,
  relicEffectText,
} from './display.ts';
import { newWordgarth } from './record.ts';
import { relicOf } from './tables.ts';
import { gameWith } from './testing.ts';

const NOW = 1_000_000;

describe('level', () => {
  it.each([
    { total: 0, level: 1, start: 0, end: 70, percent: 0 },
    { total: 35, level: 1, start: 0, end: 70, percent: 50 },
    { total: 70, level: 2, start: 70, end: 280, percent: 0 },
    { total: 279, level: 2, start: 70, end: 280 },
    { total: 280, level: 3, start: 280, end: 630, percent: 0 },
  ])('$total XP is level $level', ({ total, ...expected }) => {
    expect(levelSpan(total)).toMatchObject(expected);
  });
});

describe('recall and the pulse panel', () => {
  it.each([
    { remembered: 0, forgotten: 0, recall: 50, balance: 'A neutral signal until your first answer' },
    { remembered: 7, forgotten: 3, recall: 70, balance: 'A strong recall current' },
    { remembered: 1, forgotten: 1, recall: 50, balance: 'A useful learning edge' },
    { remembered: 1, forgotten: 2, recall: 33, balance: 'New connections are forming' },
  ])('$remembered remembered and $forgotten forgotten', ({ remembered, forgotten, recall, balance }) => {
    const game = gameWith((g) => {
      g.learning.rememberedAnswers = remembered;
      g.learning.forgottenAnswers = forgotten;
    });
    expect(recallPercent(game)).toBe(recall);
    expect(recallBalanceText(game)).toBe(balance);
  });

  it.each([
    { r: 9, f: 0, text: '1 more remembered answer to a discovery pulse', percent: 90 },
    { r: 0, f: 15, text: '5 more forgotten answers to a discovery pulse', percent: 75 },
    { r: 0, f: 0, text: '10 more remembered answers to a discovery pulse', percent: 0 },
    { r: 5, f: 10, text: '5 more remembered answers to a discovery pulse', percent: 50 },
  ])('$r/10 and $f/20', ({ r, f, text, percent }) => {
    const game = gameWith((g) => {
      g.learning.rememberedTowardAction = r;
      g.learning.forgottenTowardAction = f;
    });
    expect(pulseNeedText(game)).toBe(text);
    expect(pulsePercent(game)).toBe(percent);
  });
});

describe('discovery odds', () => {
  it.each([
    { pity: 0, text: '28%', toGuarantee: 3 },
    { pity: 1, text: '36%', toGuarantee: 2 },
    { pity: 2, text: 'Guaranteed', toGuarantee: 1 },
    { pity: 5, text: 'Guaranteed', toGuarantee: 0 },
  ])('pity $pity', ({ pity, text, toGuarantee }) => {
    const game = gameWith((g) => {
      g.pity = pity;
    });
    expect(discoveryChanceText(game, wordgarthBonuses(game))).toBe(text);
    expect(pulsesToGuarantee(game)).toBe(toGuarantee);
  });

  it('counts behaviours from pulses and blooms, at most six', () => {
    expect(behavioursAwake(newWordgarth())).toBe(0);
    expect(behavioursAwake(gameWith((g) => { g.actionCount = 7; g.learning.vocabularyBlooms = 3; }))).toBe(2);
    expect(behavioursAwake(gameWith((g) => { g.actionCount = 100; }))).toBe(6);
  });
});

describe('the trail clock', () => {
  it.each([
    { next: null, text: 'No mature words yet', delay: 60_000 },
    { next: NOW, text: 'Ready now', delay: 60_000 },
    { next: NOW - 5, text: 'Ready now', delay: 60_000 },
    { next: NOW + 500, text: '1 min', delay: 1_000 },
    { next: NOW + 59 * 60_000, text: '59 min', delay: 60_000 },
    { next: NOW + 30_000, text: '1 min', delay: 30_000 },
    { next: NOW + 3_600_000, text: '1h 0m', delay: 60_000 },
    { next: NOW + 3_600_001, text: '1h 1m', delay: 60_000 },
  ])('next at $next', ({ next, text, delay }) => {
    expect(countdownText(next, NOW)).toBe(text);
    expect(clockDelay(next, NOW)).toBe(delay);
  });
});

describe('relic effects and glyphs', () => {
  it.each([
    { id: 'relic-1', level: 1, text: '+2% XP per completed learning pulse' },
    { id: 'relic-2', level: 3, text: '+3% world light per learning pulse' },
    { id: 'relic-3', level: 1, text: '+1% world light from connected context' },
    { id: 'relic-4', level: 4, text: '+2% XP from durable recall' },
    { id: 'relic-5', level: 1, text: '+1 points to artifact discovery chance' },
    { id: 'relic-6', level: 2, text: '+4% dust from duplicate artifacts' },
  ])('$id at level $level', ({ id, level, text }) => {
    expect(relicEffectText(relicOf(id)!, level)).toBe(text);
  });

  it.each([
    { level: 1, rings: [] },
    { level: 3, rings: [0, 72] },
    { level: 99, rings: [0, 72, 144, 216, 288] },
  ])('level $level draws $rings.length rings', ({ level, rings }) => {
    expect(levelRings(level)).toEqual(rings);
  });
});
