import { describe, expect, it } from 'vitest';
import { applyTemplate, cardInput, emptyForm, REQUIRED_TEXT, TEMPLATE_BLOCKS_TEXT, TEMPLATE_WORDS_TEXT } from './cardEditor.ts';
import { dueLabel } from './dueLabel.ts';
import { dictionaryWindow } from './dictionaryWindow.ts';
import { dayBars, stageRows, weekPoints } from './progressBars.ts';
import { defaultProgress } from './TamselState.ts';

describe('due label', () => {
  const now = 1_700_000_000_000;
  it.each([
    { t: -5, expected: 'Due now' },
    { t: 0, expected: 'Due now' },
    { t: 1, expected: 'In 1m' },
    { t: 30, expected: 'In 1m' },
    { t: 61, expected: 'In 2m' },
    { t: 3_599, expected: 'In 60m' },
    { t: 3_600, expected: 'In 1h' },
    { t: 90 * 60, expected: 'In 2h' },
    { t: 86_399, expected: 'In 24h' },
    { t: 86_400, expected: 'In 1d' },
    { t: 86_401, expected: 'In 2d' },
  ])('$t s ahead reads "$expected"', ({ t, expected }) => {
    expect(dueLabel(now / 1000 + t, now)).toBe(expected);
  });

  it('counts whole seconds: 0.9 s ahead is due now', () => {
    expect(dueLabel(now / 1000 + 0.9, now)).toBe('Due now');
  });
});

describe('quick template', () => {
  const themes = ['food', 'travel'];
  const note = { ...emptyForm(), note: 'kept' };
  it.each([
    {
      case: 'a seventh block holding "||"',
      line: ' Haus || house || Food || yes || das || Häuser || Das Haus || ist groß ',
      expected: { german: 'Haus', translation: 'house', theme: 'food', nounDetails: true, article: 'das', plural: 'Häuser', example: 'Das Haus || ist groß', note: 'kept' },
    },
    {
      case: 'an unknown theme and no noun details',
      line: 'laufen||to run||sports||no||der||-||Ich laufe.',
      expected: { theme: 'other', nounDetails: false, article: '', plural: '', example: 'Ich laufe.' },
    },
    {
      case: 'the yes-words in any case',
      line: 'a||b||travel||TRUE||die||x||',
      expected: { theme: 'travel', nounDetails: true, article: 'die', plural: 'x', example: '' },
    },
    { case: '"Y"', line: 'a||b||||Y||der||Männer||', expected: { nounDetails: true } },
    { case: '"1"', line: 'a||b||||1||der||Männer||', expected: { nounDetails: true } },
    {
      case: 'the empty-words',
      line: 'a||b||food||yes||N/A||None||e',
      expected: { nounDetails: true, article: '', plural: '' },
    },
    { case: 'more empty-words', line: 'a||b||food||yes||mock||_||e', expected: { article: '', plural: '' } },
    { case: 'still more', line: 'a||b||food||yes||EMPTY||null||e', expected: { article: '', plural: '' } },
    { case: 'na', line: 'a||b||food||yes||na||Kinder||e', expected: { article: '', plural: 'Kinder' } },
  ])('$case', ({ line, expected }) => {
    expect(applyTemplate(line, note, themes)).toMatchObject(expected);
  });

  it.each([
    { case: 'six blocks', line: 'a||b||c||d||e||f', expected: TEMPLATE_BLOCKS_TEXT },
    { case: 'an empty word', line: '  ||b||c||d||e||f||g', expected: TEMPLATE_WORDS_TEXT },
    { case: 'an empty translation', line: 'a|| ||c||d||e||f||g', expected: TEMPLATE_WORDS_TEXT },
  ])('refuses $case', ({ line, expected }) => {
    expect(applyTemplate(line, emptyForm(), themes)).toBe(expected);
  });
});

describe('card input', () => {
  it('trims, and leaves out noun details when the switch is off', () => {
    const form = { german: ' Haus ', translation: ' house', theme: 'food', nounDetails: false, article: 'das', plural: 'Häuser', example: ' e ', note: ' n ' };
    expect(cardInput(form)).toEqual({ article: '', example: 'e', german: 'Haus', note: 'n', plural: '', theme: 'food', translation: 'house' });
    expect(cardInput({ ...form, nounDetails: true, plural: ' Häuser ' })).toMatchObject({ article: 'das', plural: 'Häuser' });
  });

  it.each([{ german: ' ', translation: 'x' }, { german: 'x', translation: '\t' }])('requires both words: %j', (words) => {
    expect(cardInput({ ...emptyForm(), ...words })).toBe(REQUIRED_TEXT);
  });
});

describe('progress', () => {
  it('bars keep 7% for any day with points and name the weekday of the date at noon UTC', () => {
    const bars = dayBars([
      { date: '2026-12-14', points: 0 },
      { date: '2026-12-15', points: 1 },
      { date: '2026-12-16', points: 200 },
    ]);
    expect(bars.map((b) => [b.weekday, b.height])).toEqual([
      ['Mon', 0],
      ['Tue', 7],
      ['Wed', 100],
    ]);
    expect(bars[1].title).toBe('2026-12-15: 1 points');
    expect(weekPoints([{ date: 'a', points: 3 }, { date: 'b', points: 4 }])).toBe(7);
  });

  it('an all-zero week draws no bars', () => {
    expect(dayBars([{ date: '2026-12-16', points: 0 }])[0].height).toBe(0);
  });

  it('the ladder keeps 4% for a stage with cards and draws nothing without active cards', () => {
    const rows = stageRows({ ...defaultProgress(), active: 100, stages: { '0': 1, '8': 99 } });
    expect(rows.map((r) => r.width)).toEqual([4, 0, 0, 0, 0, 0, 0, 0, 99]);
    expect(rows[8].name).toBe('Maintenance');
    expect(stageRows({ ...defaultProgress(), active: 0, stages: { '2': 3 } }).map((r) => r.width)).toEqual(Array(9).fill(0));
  });
});

describe('drawn rows of a long dictionary', () => {
  it.each([
    { case: 'the top of the list', count: 2_000, offset: 0, expected: { start: 0, end: 16, before: 0, after: 1_984 * 80 } },
    { case: 'scrolled into the middle', count: 2_000, offset: 80_000, expected: { start: 994, end: 1_016, before: 994 * 80, after: 984 * 80 } },
    { case: 'the list below the view: only the overscan', count: 2_000, offset: -2_000, expected: { start: 0, end: 6, before: 0, after: 1_994 * 80 } },
    { case: 'past the end', count: 10, offset: 5_000, expected: { start: 10, end: 10, before: 800, after: 0 } },
    { case: 'a short list', count: 3, offset: 0, expected: { start: 0, end: 3, before: 0, after: 0 } },
  ])('$case', ({ count, offset, expected }) => {
    expect(dictionaryWindow(count, 80, offset, 800)).toEqual(expected);
  });
});
