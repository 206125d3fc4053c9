import type { TrainingCard } from '../types.ts';

/**
 * The German word and its meaning as the training card showed them: from the answer lines
 * "German: …" and "Meaning: …" when present, else the prompt and the first answer line
 * without its label.
 */
export function trainedCardText(card: Pick<TrainingCard, 'promptText' | 'answerLines'>): { german: string; translation: string } {
  const lines = Array.isArray(card.answerLines) ? card.answerLines.filter((l): l is string => typeof l === 'string') : [];
  const german = lines.find((l) => l.startsWith('German: '));
  const meaning = lines.find((l) => l.startsWith('Meaning: '));
  let translation = '';
  if (meaning !== undefined) translation = meaning.slice('Meaning: '.length).trim();
  else if (lines.length > 0) translation = lines[0]!.replace(/^[^:]*:\s*/, '').trim();
  return {
    german: german !== undefined ? german.slice('German: '.length).trim() : String(card.promptText ?? '').trim(),
    translation,
  };
}
