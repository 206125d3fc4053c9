import type { TamselCard, TamselCardInput } from './types.ts';

export const ARTICLES = ['', 'der', 'die', 'das'] as const;
export const FIELD_LIMITS = { german: 256, translation: 512, plural: 256, example: 512, note: 512 } as const;
export const REQUIRED_TEXT = 'German and translation are required.';
export const TEMPLATE_BLOCKS_TEXT = 'The template needs 7 blocks separated by ||.';
export const TEMPLATE_WORDS_TEXT = 'The template needs a German word and translation.';

export interface CardForm {
  german: string;
  translation: string;
  theme: string;
  nounDetails: boolean;
  article: string;
  plural: string;
  example: string;
  note: string;
}

export function emptyForm(): CardForm {
  return { german: '', translation: '', theme: 'other', nounDetails: false, article: '', plural: '', example: '', note: '' };
}

export function formOf(card: TamselCard): CardForm {
  return {
    german: card.german,
    translation: card.translation,
    theme: card.theme || 'other',
    nounDetails: card.article !== '' || card.plural !== '',
    article: card.article,
    plural: card.plural,
    example: card.example,
    note: card.note,
  };
}

/** The record sent for a form, or the sentence that stops it. */
export function cardInput(form: CardForm): TamselCardInput | string {
  const german = form.german.trim();
  const translation = form.translation.trim();
  if (german === '' || translation === '') return REQUIRED_TEXT;
  return {
    article: form.nounDetails ? form.article : '',
    example: form.example.trim(),
    german,
    note: form.note.trim(),
    plural: form.nounDetails ? form.plural.trim() : '',
    theme: form.theme,
    translation,
  };
}

const YES = new Set(['1', 'true', 'y', 'yes']);
const EMPTY_WORDS = new Set(['-', '_', 'empty', 'mock', 'n/a', 'na', 'none', 'null']);

function block(text: string): string {
  const trimmed = text.trim();
  return EMPTY_WORDS.has(trimmed.toLowerCase()) ? '' : trimmed;
}

/**
 * Fills the form from one "word||translation||theme||noun||article||plural||example" line;
 * the example keeps any further "||". The personal note stays as it was.
 */
export function applyTemplate(line: string, form: CardForm, themes: readonly string[]): CardForm | string {
  const blocks = line.split('||');
  if (blocks.length < 7) return TEMPLATE_BLOCKS_TEXT;
  const german = blocks[0].trim();
  const translation = blocks[1].trim();
  if (german === '' || translation === '') return TEMPLATE_WORDS_TEXT;
  const theme = blocks[2].trim().toLowerCase();
  const nounDetails = YES.has(blocks[3].trim().toLowerCase());
  return {
    ...form,
    german,
    translation,
    theme: themes.includes(theme) ? theme : 'other',
    nounDetails,
    article: nounDetails ? block(blocks[4]) : '',
    plural: nounDetails ? block(blocks[5]) : '',
    example: blocks.slice(6).join('||').trim(),
  };
}

/** The themes the editor offers: the service's, with the default always present. */
export function themeChoices(themes: readonly string[], current: string): string[] {
  const all = new Set(themes);
  all.add('other');
  if (current !== '') all.add(current);
  return [...all];
}
