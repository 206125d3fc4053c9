export function directionText(task: string): string {
  if (task === 'de_to_native') return 'German → your language';
  if (task === 'native_to_de') return 'Your language → German';
  return 'Sentence completion';
}

export const STAGE_MARKS = 9;
