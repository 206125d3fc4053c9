import { describe, expect, it } from 'vitest';
import {
  elementMoveAnnouncement,
  panelPlacedAnnouncement,
  panelsCentredAnnouncement,
  panelsMovedAnnouncement,
  type ElementMove,
} from './announcements.ts';

const move = (over: Partial<ElementMove>): ElementMove => ({ kind: 'Card', created: false, fromPanel: false, heldByCard: false, panelId: null, ...over });

describe('canvas announcements', () => {
  it.each([
    [move({}), 'Card moved on canvas.'],
    [move({ created: true }), 'Card added on canvas.'],
    [move({ kind: 'Text', heldByCard: true }), 'Text moved attached to card.'],
    [move({ kind: 'Media', panelId: 'p' }), 'Media moved attached to panel.'],
    [move({ kind: 'Text', fromPanel: true, panelId: 'p', panelTitle: 'Physics' }), 'Text attached to Physics.'],
    [move({ kind: 'Card', fromPanel: true, panelId: 'p', panelTitle: '  ' }), 'Card attached to panel.'],
    [move({ kind: 'Media', fromPanel: true, heldByCard: true, panelId: 'p' }), 'Media attached to card.'],
    [move({ kind: 'Arrow', fromPanel: true }), 'Arrow detached from panel.'],
  ])('%j → %s', (input, sentence) => {
    expect(elementMoveAnnouncement(input)).toBe(sentence);
  });

  it('panels placed, moved and centred', () => {
    expect(panelPlacedAnnouncement('Atlas', 40, 72, true)).toBe('Atlas added to the canvas at 40, 72.');
    expect(panelsMovedAnnouncement(['Atlas'], { x: 1, y: 2 })).toBe('Atlas moved to 1, 2 on the canvas.');
    expect(panelsMovedAnnouncement(['Atlas', 'Bern', 'Cork'], { x: 1, y: 2 })).toBe('3 panels moved on the canvas.');
    expect(panelsCentredAnnouncement(['Atlas'])).toBe('Atlas moved to the canvas center.');
    expect(panelsCentredAnnouncement(['Atlas', 'Bern'])).toBe('2 panels moved to the canvas center.');
  });
});
