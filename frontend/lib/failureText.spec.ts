import { describe, expect, it } from 'vitest';
import { failureMessage, failureText } from './failureText.ts';

describe('failure text', () => {
  it.each([
    { failure: 'Authentication is required.', text: 'Authentication is required.', message: 'Fallback.' },
    { failure: new Error('No access.'), text: 'No access.', message: 'No access.' },
    { failure: new DOMException('Denied.', 'NotAllowedError'), text: 'Denied.', message: 'Denied.' },
    { failure: { message: 'Error-like.' }, text: 'Error-like.', message: 'Error-like.' },
    { failure: '   ', text: 'Fallback.', message: 'Fallback.' },
    { failure: new Error(''), text: 'Fallback.', message: 'Fallback.' },
    { failure: new Error(' \n'), text: 'Fallback.', message: 'Fallback.' },
    { failure: { message: 42 }, text: 'Fallback.', message: 'Fallback.' },
    { failure: null, text: 'Fallback.', message: 'Fallback.' },
    { failure: undefined, text: 'Fallback.', message: 'Fallback.' },
    { failure: 42, text: 'Fallback.', message: 'Fallback.' },
  ])('$failure', ({ failure, text, message }) => {
    expect(failureText(failure, 'Fallback.')).toBe(text);
    expect(failureText(failure, 'Fallback.', 'text')).toBe(text);
    expect(failureText(failure, 'Fallback.', 'message')).toBe(message);
  });

  it('keeps a sentence as it came, spaces included, and says when there is none', () => {
    expect(failureMessage(' Card not found. ')).toBe(' Card not found. ');
    expect(failureMessage('')).toBeNull();
    expect(failureMessage('Native sentence.', 'message')).toBeNull();
  });
});
