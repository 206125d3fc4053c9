// The dictionary's drawn rows. While the list still lies below the view, its first rows are
// drawn all the same (the overscan), ready as it scrolls in.
import { rowWindow, type RowWindow } from '../lib/rowWindow.ts';

export function dictionaryWindow(count: number, stride: number, offset: number, viewport: number, overscan = 6): RowWindow {
  return rowWindow(count, stride, offset, Math.max(viewport, -offset), overscan);
}
