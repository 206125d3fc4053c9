// Text blocks on the stage: the height a finished edit is saved with, and the toolbar's format
// commands, which work on the block's editable body in the page.
import { tick } from 'svelte';
import type { TextElement } from '../../document/types.ts';
import { measuredTextHeight } from '../elementEdits.ts';
import type { StageContext } from './stageContext.ts';

/** The height a text block's body asks for at the stage's scale and zoom. */
export function bodyHeight(ctx: StageContext, body: HTMLElement): number {
  return measuredTextHeight(body.getBoundingClientRect().height, ctx.viewport()?.scale() ?? 1, ctx.zoom(), body.scrollHeight);
}

/** Edit mode ends: a card's label keeps its card's height, a free block its measured one. */
export function finishTextEdit(ctx: StageContext, element: TextElement, html: string, body: HTMLElement): void {
  const card = element.parentElementId === undefined ? undefined : ctx.document().elements.find((e) => e.id === element.parentElementId);
  const height = card?.type === 'rectangle' ? card.height : bodyHeight(ctx, body);
  void ctx.controller.finishTextEdit(ctx.ws(), element.id, html, height);
}

function editableBody(ctx: StageContext, id: string): HTMLElement | null {
  return ctx.surfaceEl()?.querySelector<HTMLElement>(`[data-element-id="${CSS.escape(id)}"] [contenteditable]`) ?? null;
}

/**
 * A toolbar format command on the selected text block. A block not being edited opens for
 * editing with all its text selected, so the command applies to the whole block.
 */
export async function formatSelectedText(ctx: StageContext, selected: TextElement, command: string, value?: string): Promise<void> {
  const { controller } = ctx;
  if (ctx.snapshot().editingTextId !== selected.id) {
    controller.state.editText(selected.id);
    await tick();
    const body = editableBody(ctx, selected.id);
    if (body) {
      const range = window.document.createRange();
      range.selectNodeContents(body);
      getSelection()?.removeAllRanges();
      getSelection()?.addRange(range);
    }
  }
  window.document.execCommand('styleWithCSS', false, 'true');
  window.document.execCommand(command, false, value);
  const body = editableBody(ctx, selected.id);
  if (body) void controller.saveTextNow(ctx.ws(), selected.id, body.innerHTML);
}
