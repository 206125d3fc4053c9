import { describe, expect, it } from 'vitest';
import { paintColour } from './paintColour.ts';

describe('paintColour', () => {
  it.each([
    ['#dcece5', '#dcece5'],
    ['red', 'red'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['hsl(120 50% 50% / 0.5)', 'hsl(120 50% 50% / 0.5)'],
    ['url(http://tracker.example/card.png)', '#fff'],
    ['URL(//tracker.example/a)', '#fff'],
    ['image-set("https://tracker.example/a.png" 1x)', '#fff'],
    ['linear-gradient(red, blue)', '#fff'],
    ['red url(http://tracker.example/a)', '#fff'],
    ['\\75 rl(http://tracker.example/a)', '#fff'],
    ['', '#fff'],
    [undefined, '#fff'],
  ])('%s paints %s', (value, painted) => {
    expect(paintColour(value, '#fff')).toBe(painted);
  });
});
