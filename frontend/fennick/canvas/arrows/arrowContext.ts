// What arrow views read from the canvas stage that holds them, without widening the props
// every element view takes.
import { getContext, setContext } from 'svelte';
import type { ArrowElement } from '../../document/types.ts';
import type { HandleDrag } from './ArrowEditing.ts';
import type { ArrowGeometry } from './arrowGeometry.ts';
import type { LiveArrows } from './liveArrows.ts';

export interface ArrowViewContext {
  /** Lookups over the shown document, with the targets moved by a live drag. */
  readonly geometry: ArrowGeometry;
  /** The same without the live drag, while one runs; null otherwise. */
  readonly still: ArrowGeometry | null;
  /** Lookups over the shown document as it rests, drag or not. */
  readonly resting: ArrowGeometry;
  /** The arrows a live drag moves, worked out once per frame; null without a drag. */
  readonly moved: LiveArrows | null;
  readonly dragging: boolean;
  readonly handleDrag: HandleDrag | null;
  /** The quote of the armed phrase when it lies in this text block. */
  armedQuote(elementId: string): string | null;
  pressHandle(event: PointerEvent, arrow: ArrowElement, handle: 'start' | 'end' | number): void;
}

const KEY = Symbol('fennick-arrows');

export function setArrowContext(context: ArrowViewContext): void {
  setContext(KEY, context);
}

export function arrowContext(): ArrowViewContext | undefined {
  return getContext<ArrowViewContext | undefined>(KEY);
}
