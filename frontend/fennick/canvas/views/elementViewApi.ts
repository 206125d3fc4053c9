import type { CanvasElement, CardElement, TextElement } from '../../document/types.ts';
import type { MediaViewApi } from '../media/mediaViewApi.ts';

/** What an element view asks of the canvas stage that holds it. */
export interface ElementViewApi {
  press(event: PointerEvent, element: CanvasElement): void;
  menu(event: MouseEvent, element: CanvasElement): void;
  key(event: KeyboardEvent, element: CanvasElement): void;
  resizePress(event: PointerEvent, kind: 'card' | 'text', element: CardElement | TextElement): void;
  resizeKey(event: KeyboardEvent, kind: 'card' | 'text', element: CardElement | TextElement): void;
  textInput(element: TextElement, html: string): void;
  finishText(element: TextElement, html: string, node: HTMLElement): void;
  media?: MediaViewApi;
}
