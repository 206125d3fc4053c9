// What the canvas toolbar shows for a state: its tools, the section that follows the
// selection, and the status text.
import type { CanvasElement } from '../document/types.ts';
import type { CanvasSnapshot, CanvasTool } from './CanvasState.ts';

export const CARD_FILLS = ['#ffffff', '#dcece5', '#dce8f6', '#f8e7bf', '#f3deda', '#ede2f5'] as const;
export const CARD_STROKES = ['#397565', '#436c9e', '#967033', '#9a5148', '#76528e'] as const;
export const TEXT_COLOURS = ['#25332d', '#376f60', '#3f6591', '#9a5148', '#76528e'] as const;
export const TEXT_HIGHLIGHTS = ['#fff1a8', '#dcece5', '#dce8f6', '#f3deda', 'transparent'] as const;
export const FONT_SIZES = [12, 16, 20, 28] as const;

export interface ToolButton {
  tool: CanvasTool | 'media';
  label: string;
  title: string;
  icon: string;
}

export const TOOL_BUTTONS: readonly ToolButton[] = [
  { tool: 'select', label: 'Select tool', title: 'Select and move', icon: '↖' },
  { tool: 'media', label: 'Add media', title: 'Attach image, GIF, video, or audio · Paste from clipboard', icon: '▣' },
  { tool: 'rectangle', label: 'Card tool', title: 'Draw card', icon: '▭' },
  { tool: 'arrow', label: 'Arrow tool', title: 'Draw arrow', icon: '→' },
  { tool: 'text', label: 'Text tool', title: 'Add text', icon: 'T' },
];

export const FORMAT_BUTTONS = [
  { command: 'bold', label: 'Bold', title: 'Bold · Ctrl/⌘+B', text: 'B' },
  { command: 'italic', label: 'Italic', title: 'Italic · Ctrl/⌘+I', text: 'I' },
  { command: 'underline', label: 'Underline', title: 'Underline · Ctrl/⌘+U', text: 'U' },
  { command: 'strikeThrough', label: 'Strikethrough', title: 'Strikethrough · Ctrl/⌘+Shift+X', text: 'S' },
] as const;

export type SelectionSection = 'text-style' | 'text-hint' | 'arrow-style' | 'arrow-hint' | 'none' | 'card-palettes';

export function selectionSection(tool: CanvasTool, selected: CanvasElement | null): SelectionSection {
  if (selected?.type === 'text') return 'text-style';
  if (tool === 'text') return 'text-hint';
  if (selected?.type === 'arrow') return 'arrow-style';
  if (tool === 'arrow') return 'arrow-hint';
  if (selected?.type === 'media') return 'none';
  return 'card-palettes';
}

/** The status text, in its order of precedence. */
export function canvasStatus(snapshot: CanvasSnapshot, selected: CanvasElement | null, placedPanels: number): string {
  if (selected?.type === 'text') {
    if (snapshot.textArrowSource?.elementId === selected.id) return 'Phrase source armed';
    if (snapshot.editingTextId !== null) return 'Editing text';
    return 'Text selected';
  }
  if (selected?.type === 'media') return 'Media selected';
  if (selected?.type === 'arrow') return 'Arrow selected';
  if (selected !== null || snapshot.selectedCardId !== null) return 'Card selected';
  return `${placedPanels} placed`;
}

/** "1 panel could not be loaded." or the count; a single workspace warning is shown unchanged. */
export function warningNote(objectWarnings: readonly string[], workspaceWarning: string | undefined): { text: string; tooltip: string } | null {
  if (objectWarnings.length > 0) {
    const n = objectWarnings.length;
    return { text: n === 1 ? '1 panel could not be loaded.' : `${n} panels could not be loaded.`, tooltip: objectWarnings.join('\n') };
  }
  return workspaceWarning ? { text: workspaceWarning, tooltip: workspaceWarning } : null;
}

/**
 * Save and load failures the editor tells (the canvas's, its media's, undo's): besides the
 * live region, which only a screen reader reads, they show in the heading's status.
 */
const SAVE_OR_LOAD_FAILURE = /could not be (saved|loaded|created|matched to the card|undone|redone|added to the canvas|cleaned up)\.$|cannot be changed\./;

/** The heading's status: "Ready", or the last announcement while it tells of a failed save or load. */
export function editorStatus(announcement: string): { text: string; failed: boolean } {
  const text = announcement.replace(/\u200b/g, '');
  return SAVE_OR_LOAD_FAILURE.test(text) ? { text, failed: true } : { text: 'Ready', failed: false };
}
