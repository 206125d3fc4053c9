// What the stage's elements and panels do on keys and context menus, and the API the element
// views call.
import { contextMenu } from '../../../ui/contextMenu/contextMenuState.svelte.ts';
import type { KnowledgeObject } from '../../gateway/types.ts';
import { canvasMenu, elementMenu, panelMenu } from '../canvasMenus.ts';
import type { PlacedPanel } from '../CanvasState.ts';
import { panelTitle } from '../PanelPlacement.ts';
import type { ElementViewApi } from './elementViewApi.ts';
import type { StageContext } from './stageContext.ts';
import type { StageMedia } from './stageMedia.ts';
import { elementMenuLabel } from './stageModel.ts';
import type { StagePointer } from './StagePointer.ts';
import { finishTextEdit } from './stageText.ts';

export interface PanelActions {
  rename(object: KnowledgeObject): void;
  remove(object: KnowledgeObject): void;
}

export function elementApi(ctx: StageContext, pointer: StagePointer, media: StageMedia): ElementViewApi {
  const { controller } = ctx;
  return {
    media: media.api,
    press: (event, element) => pointer.elementDown(event, element),
    menu(event, element) {
      event.stopPropagation();
      const ws = ctx.ws();
      const menu = elementMenu(element, elementMenuLabel(element), {
        select: () => controller.state.selectGlobalElement(element.id),
        edit: () => (element.type === 'text' ? controller.state.editText(element.id) : undefined),
        centre: () => void controller.centerSelection({ id: element.id, kind: 'element' }),
        setTool: (tool) => controller.setTool(tool),
        remove: () => void controller.deleteCanvasElement(ws, element.id),
        view: () => void media.view(element),
      });
      contextMenu.open(event, menu.label, menu.items);
    },
    key(event, element) {
      if ((event.key === 'Enter' || event.key === ' ') && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
        if (element.type === 'text') controller.state.editText(element.id);
        else if (element.type === 'rectangle') void controller.editRectangleText(ctx.ws(), element);
      }
    },
    resizePress: (event, kind, element) => pointer.elementResizeDown(event, kind, element),
    resizeKey(event, kind, element) {
      if (controller.handleObjectResizeKeydown(event, kind, element.id)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    textInput: (element, html) => controller.textInput(ctx.ws(), element.id, html),
    finishText: (element, html, node) => finishTextEdit(ctx, element, html, node),
  };
}

export function panelKeydown(ctx: StageContext, event: KeyboardEvent, placement: PlacedPanel): void {
  if (ctx.controller.handleCanvasCardKeydown(event, placement)) {
    event.preventDefault();
    return;
  }
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    ctx.controller.state.selectCard(placement.objectId, { additive: event.ctrlKey || event.metaKey || event.shiftKey });
  }
}

export function panelResizeKeydown(ctx: StageContext, event: KeyboardEvent, placement: PlacedPanel): void {
  if (ctx.controller.handleObjectResizeKeydown(event, 'panel', placement.objectId)) {
    event.preventDefault();
    event.stopPropagation();
  }
}

export function openPanelMenu(ctx: StageContext, event: MouseEvent, placement: PlacedPanel, actions: PanelActions): void {
  event.stopPropagation();
  const { controller } = ctx;
  const object = placement.object;
  const menu = panelMenu(panelTitle(object), {
    focusPanel: () => controller.handleObjectSourceClick(object),
    centre: () => void controller.centerSelection({ id: object.id, kind: 'panel' }),
    setTool: (tool) => controller.setTool(tool),
    rename: () => actions.rename(object),
    remove: () => actions.remove(object),
  });
  contextMenu.open(event, menu.label, menu.items);
}

export function openCanvasMenu(ctx: StageContext, event: MouseEvent): void {
  const menu = canvasMenu({ setTool: (tool) => ctx.controller.setTool(tool) });
  contextMenu.open(event, menu.label, menu.items);
}
