// A single value a view follows, for plain modules that take their cells from outside.
import type { Cell } from './elementStates.ts';

export function stateCell<T>(initial: T): Cell<T> {
  let value = $state.raw(initial);
  return {
    get: () => value,
    set: (next) => {
      value = next;
    },
  };
}
