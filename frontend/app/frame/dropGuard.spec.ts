import { describe, expect, it } from 'vitest';
import { guardPageAgainstDrops } from './dropGuard.ts';

describe('guardPageAgainstDrops', () => {
  it('refuses the default of a drop or dragover that nothing handled, and stops when released', () => {
    const window = new EventTarget();
    const stop = guardPageAgainstDrops(window);
    for (const type of ['dragover', 'drop']) {
      const event = new Event(type, { cancelable: true });
      window.dispatchEvent(event);
      expect(event.defaultPrevented, type).toBe(true);
    }
    stop();
    const later = new Event('drop', { cancelable: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });
});
