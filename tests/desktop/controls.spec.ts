import { describe, expect, it } from 'vitest';
import { namesMatch, xpathLiteral } from './controls.ts';

/** What an XPath engine reads back from the literal, for the forms xpathLiteral writes. */
function readBack(literal: string): string {
  const quoted = /'([^']*)'|"([^"]*)"/g;
  if (!literal.startsWith('concat(')) return literal.slice(1, -1);
  return [...literal.matchAll(quoted)].map((m) => m[1] ?? m[2]).join('');
}

describe('xpathLiteral', () => {
  it.each([
    ['Sign out'],
    ["Don't have an account?"],
    ['Say "hello"'],
    [`It's "quoted" and it's mixed`],
    ["'"],
    [''],
  ])('keeps %j intact', (text) => {
    const literal = xpathLiteral(text);
    expect(readBack(literal)).toBe(text);
    // A literal never closes early: outside concat() its quote never appears inside.
    if (!literal.startsWith('concat(')) expect(literal.slice(1, -1)).not.toContain(literal[0]);
  });
});

describe('namesMatch', () => {
  it.each([
    ['Password', 'Password', true],
    ['Username your_name', 'Username', true],
    ['  Confirm   password\n Repeat your password', 'Confirm password', true],
    ['Passwords', 'Password', false],
    ['Show password', 'Password', false],
    ['', 'Password', false],
  ])('%j named %j: %s', (computed, name, expected) => {
    expect(namesMatch(computed, name)).toBe(expected);
  });
});
