// Phrases measured in the rendered page: one rectangle per line of a phrase in a text block,
// and the anchor of the selection in the block being edited.
import type { TextRangeAnchor } from '../../document/types.ts';
import type { Box, PhraseBoxes } from './arrowGeometry.ts';
import type { TextEditorHandle } from './ArrowEditing.ts';
import { anchorFromSelection, findPhrase } from './phrases.ts';

const blockSelector = (id: string) => `[data-element-id="${CSS.escape(id)}"]`;

/** A range over a node's text from one plain-text offset to another. */
export function textRange(root: Node, start: number, end: number): Range | null {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let offset = 0;
  let started = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (!started && start <= offset + length) {
      range.setStart(node, start - offset);
      started = true;
    }
    if (started && end <= offset + length) {
      range.setEnd(node, end - offset);
      return range;
    }
    offset += length;
  }
  return null;
}

/** Canvas units per client pixel of a rendered block: its stored width against its drawn width. */
function unitOf(block: HTMLElement): number {
  const drawn = block.getBoundingClientRect().width;
  return block.offsetWidth > 0 && drawn > 0 ? drawn / block.offsetWidth : 1;
}

const key = (r: DOMRect) => [r.left, r.top, r.width, r.height].map((v) => v.toFixed(3)).join(',');

/** Measures phrases in the blocks under `root`; null when the block or the phrase is not shown. */
export function pagePhraseBoxes(root: () => HTMLElement | undefined): PhraseBoxes {
  return (text, attachment, block) => {
    const node = root()?.querySelector<HTMLElement>(blockSelector(text.id));
    const body = node?.querySelector<HTMLElement>('.body');
    if (!node || !body || !attachment.textRange) return null;
    const at = findPhrase(body.textContent ?? '', attachment.textRange);
    if (!at) return null;
    const range = textRange(body, at.start, at.end);
    if (!range) return null;
    const unit = unitOf(node);
    const frame = node.getBoundingClientRect();
    const right = frame.width / unit;
    const bottom = frame.height / unit;
    const seen = new Set<string>();
    const boxes: Box[] = [];
    for (const r of Array.from(range.getClientRects())) {
      if (r.width <= 0 || seen.has(key(r))) continue;
      seen.add(key(r));
      const x = Math.min(Math.max(0, (r.left - frame.left) / unit), right);
      const y = Math.min(Math.max(0, (r.top - frame.top) / unit), bottom);
      const width = Math.max(1, Math.min(r.width / unit, right - x));
      const height = Math.max(1, Math.min(r.height / unit, bottom - y));
      boxes.push({ x: block.x + x, y: block.y + y, width, height });
    }
    return boxes.length > 0 ? boxes : null;
  };
}

/** The edited block's editor, as the arrow operations see it. */
export function pageTextEditor(root: () => HTMLElement | undefined, commit: (elementId: string, body: HTMLElement) => Promise<void>, fontSize: (elementId: string) => number) {
  return (elementId: string): TextEditorHandle | null => {
    const node = root()?.querySelector<HTMLElement>(blockSelector(elementId));
    const body = node?.querySelector<HTMLElement>('[contenteditable="true"]');
    if (!node || !body) return null;
    return {
      commit: () => commit(elementId, body),
      getTextAnchor: () => selectionAnchor(elementId, node, body, fontSize(elementId)),
    };
  };
}

function selectionAnchor(elementId: string, block: HTMLElement, body: HTMLElement, fontSize: number): TextRangeAnchor | null {
  const selection = getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (range.collapsed || !body.contains(range.startContainer) || !body.contains(range.endContainer)) return null;
  const before = document.createRange();
  before.selectNodeContents(body);
  before.setEnd(range.startContainer, range.startOffset);
  const start = before.toString().length;
  const end = start + range.toString().length;
  const unit = unitOf(block);
  const frame = block.getBoundingClientRect();
  const r = range.getBoundingClientRect();
  const rect = r.width > 0 || r.height > 0 ? { x: (r.left - frame.left) / unit, y: (r.top - frame.top) / unit, width: r.width / unit, height: r.height / unit } : null;
  return anchorFromSelection(elementId, body.textContent ?? '', start, end, {
    rect,
    blockWidth: block.offsetWidth,
    blockHeight: block.offsetHeight,
    scrollHeight: block.scrollHeight,
    fontSize,
  });
}
