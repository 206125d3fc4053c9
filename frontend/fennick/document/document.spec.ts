import { describe, expect, it, vi } from 'vitest';
import { BlockTexts } from './plainLabel.ts';
import {
  EMPTY_CANVAS_DOCUMENT,
  anchorWordId,
  anchorWords,
  elementIdentifier,
  fnv1aCodePoints,
  mediaIdentifier,
  migrateCanvasDocument,
  normalize_canvas_document,
  normalize_object_document,
  plainLabel,
  readCanvasDocument,
  readObjectDocument,
  removeElement,
  removePanel,
  repositionElement,
  writeCanvasDocument,
  writeObjectDocument,
  type CanvasDocument,
  type CanvasElement,
  type CardElement,
  type TextElement,
} from './index.ts';

const card = (id: string, extra: Partial<CardElement> = {}): CardElement => ({
  fill: '#ffffff',
  height: 100,
  id,
  radius: 10,
  stroke: '#000000',
  strokeWidth: 2,
  type: 'rectangle',
  width: 200,
  x: 0,
  y: 0,
  ...extra,
});

const text = (id: string, extra: Partial<TextElement> = {}): TextElement => ({
  color: '#25332d',
  fontSize: 16,
  height: 48,
  html: 'hello',
  id,
  textAlign: 'left',
  type: 'text',
  width: 260,
  x: 0,
  y: 0,
  ...extra,
});

const arrow = (extra: Record<string, unknown> = {}) => ({
  type: 'arrow',
  id: 'a1',
  x: 0,
  y: 0,
  width: 10,
  height: 10,
  startX: 0,
  startY: 0,
  endX: 100,
  endY: 0,
  strokeWidth: 2.5,
  stroke: '#333333',
  ...extra,
});

const media = (extra: Record<string, unknown> = {}) => ({
  type: 'media',
  id: 'm1',
  name: 'clip.png',
  mimeType: 'image/png',
  kind: 'image',
  size: 10,
  width: 50,
  height: 40,
  x: 1,
  y: 2,
  ...extra,
});

const range = (extra: Record<string, unknown> = {}) => ({
  quote: 'a phrase',
  startOffset: 10,
  endOffset: 20,
  x: 0,
  y: 0,
  width: 10,
  height: 10,
  ...extra,
});

const doc = (elements: unknown[], placements: unknown[] = []) => ({ version: 1, elements, placements });
const one = (element: unknown) => normalize_canvas_document(doc([element])).elements[0];

describe('reading a canvas document', () => {
  it.each([
    ['another version', '{"version": 2, "elements": []}'],
    ['a JSON array', '[]'],
    ['the text null', 'null'],
    ['an empty text', ''],
    ['no text', undefined],
    ['text that is not JSON', '{"version": 1,'],
    ['elements that are not an array', '{"version": 1, "elements": {}}'],
  ])('%s reads as the empty document', (_, input) => {
    expect(readCanvasDocument(input)).toEqual(EMPTY_CANVAS_DOCUMENT);
  });

  it('drops unknown top-level keys and keeps elements in order, one invalid entry at a time', () => {
    const read = normalize_canvas_document({ ...doc([card('c1'), { type: 'rectangle' }, text('t1'), 5]), extra: true });
    expect(read.elements.map((e) => e.id)).toEqual(['c1', 't1']);
    expect(Object.keys(read)).toEqual(['elements', 'placements', 'version']);
  });
});

describe('element repair', () => {
  it.each([
    { name: 'curvature 5 without control points → one point with c = 1', input: arrow({ curvature: 5 }), points: [{ x: 50, y: 45 }] },
    { name: 'curvature −0.5 → the other side', input: arrow({ curvature: -0.5 }), points: [{ x: 50, y: -22.5 }] },
    { name: 'no curvature → the midpoint', input: arrow(), points: [{ x: 50, y: 0 }] },
    { name: 'a zero-length arrow → the midpoint', input: arrow({ endX: 0, curvature: 1 }), points: [{ x: 0, y: 0 }] },
    { name: 'control points [] stay empty', input: arrow({ curvature: 5, controlPoints: [] }), points: [] },
    {
      name: '40 control points → the first 32, invalid ones skipped',
      input: arrow({ controlPoints: [{ x: 'no' }, ...Array.from({ length: 40 }, (_, i) => ({ x: i, y: i, z: 1 }))] }),
      points: Array.from({ length: 32 }, (_, i) => ({ x: i, y: i })),
    },
  ])('arrow: $name', ({ input, points }) => {
    const read = one(input);
    expect(read.type).toBe('arrow');
    if (read.type === 'arrow') expect(read.controlPoints).toEqual(points);
  });

  it('arrow defaults, raises and attachments', () => {
    const read = one(
      arrow({
        headMode: 'sideways',
        lineStyle: 'dashed',
        width: 0,
        strokeWidth: 0.2,
        showTextOutline: 'yes',
        controlPoints: [],
        startAttachment: { offset: 3, side: 'top', elementId: 'c1', point: { x: -1, y: 0.5 } },
        endAttachment: { offset: 0.5, side: 'middle', objectId: 'p' },
      }),
    );
    expect(read).toMatchObject({ headMode: 'end', lineStyle: 'dashed', width: 1, strokeWidth: 1 });
    if (read.type !== 'arrow') throw new Error('not an arrow');
    expect(read.showTextOutline).toBeUndefined();
    expect(read.startAttachment).toEqual({ offset: 1, side: 'top', elementId: 'c1', point: { x: 0, y: 0.5 } });
    expect(read.endAttachment).toBeUndefined();
    expect(Object.keys(read)).toEqual([
      'controlPoints', 'endX', 'endY', 'headMode', 'height', 'id', 'startX', 'startY', 'stroke',
      'strokeWidth', 'type', 'lineStyle', 'width', 'x', 'y', 'startAttachment',
    ]);
  });

  it.each([
    { name: 'placement fill "red" is dropped', input: doc([], [{ objectId: 'p', x: 1, y: 2, width: 3, height: 4, fill: 'red', stroke: '#AbCdEf' }]), placements: [{ height: 4, objectId: 'p', width: 3, x: 1, y: 2, stroke: '#AbCdEf' }] },
    { name: 'placement without a string objectId is dropped', input: doc([], [{ objectId: 5, x: 1, y: 2, width: 3, height: 4 }]), placements: [] },
    { name: 'placement with an infinite number is dropped', input: { version: 1, elements: [], placements: [{ objectId: 'p', x: 1, y: 2, width: 3, height: '4' }] }, placements: [] },
    { name: 'placements that are not an array give none', input: { version: 1, elements: [], placements: {} }, placements: [] },
  ])('$name', ({ input, placements }) => {
    expect(normalize_canvas_document(input).placements).toEqual(placements);
  });

  it('a card keeps any fill string; a card with a missing number is dropped', () => {
    expect(one(card('c', { fill: 'red' }))).toMatchObject({ fill: 'red' });
    expect(normalize_canvas_document(doc([{ ...card('c'), radius: undefined }])).elements).toEqual([]);
  });

  it.each([
    { name: 'without mediaId → its id', input: media(), expected: { mediaId: 'm1' } },
    { name: 'size −5 → 0', input: media({ size: -5, mediaId: 'x' }), expected: { size: 0, mediaId: 'x' } },
    { name: 'a 300-character name → 240', input: media({ name: 'n'.repeat(300) }), expected: { name: 'n'.repeat(240) } },
    { name: 'a 200-character type → 160', input: media({ mimeType: 't'.repeat(200) }), expected: { mimeType: 't'.repeat(160) } },
    { name: 'width 0 → 1', input: media({ width: 0, height: -3 }), expected: { width: 1, height: 1 } },
  ])('media: $name', ({ input, expected }) => {
    expect(one(input)).toMatchObject(expected);
  });

  it('text: leftBars only 1 or 2; an unknown alignment drops the block', () => {
    expect(one(text('t', { leftBars: 2 }))).toMatchObject({ leftBars: 2 });
    expect(one({ ...text('t'), leftBars: 3 })).not.toHaveProperty('leftBars');
    expect(normalize_canvas_document(doc([{ ...text('t'), textAlign: 'justify' }])).elements).toEqual([]);
  });
});

describe('anchor repair', () => {
  const anchored = (textRange: unknown) => {
    const read = one(arrow({ controlPoints: [], startAttachment: { offset: 0, side: 'left', elementId: 't', textRange } }));
    return read.type === 'arrow' ? read.startAttachment?.textRange : undefined;
  };
  const word = (id: string, startOffset: number, endOffset: number) => ({ id, text: 'w', startOffset, endOffset });

  it.each([
    { name: 'startOffset 4.7 / endOffset 2 → 4 / 4', input: range({ startOffset: 4.7, endOffset: 2 }), expected: { startOffset: 4, endOffset: 4 } },
    { name: 'a negative start → 0', input: range({ startOffset: -3 }), expected: { startOffset: 0, endOffset: 20 } },
    { name: 'width and height raised to 1', input: range({ width: 0.5, height: -1 }), expected: { width: 1, height: 1 } },
    { name: 'quote cut to 512', input: range({ quote: 'q'.repeat(600) }), expected: { quote: 'q'.repeat(512) } },
  ])('$name', ({ input, expected }) => {
    expect(anchored(input)).toMatchObject(expected);
  });

  it('drops words outside the phrase, empty or repeated ids, and keeps the first 128', () => {
    const words = [
      word(' w1 ', 10, 12),
      word('w1', 12, 14),
      word('before', 2, 9),
      word('touching-start', 5, 10),
      word('after', 20, 25),
      word('', 11, 12),
      word('empty', 15, 15),
      word('long', 10.9, 9999),
    ];
    const read = anchored(range({ words }));
    expect(read?.words).toEqual([
      { endOffset: 12, id: 'w1', startOffset: 10, text: 'w' },
      { endOffset: 522, id: 'long', startOffset: 10, text: 'w' },
    ]);
    const many = anchored(range({ words: Array.from({ length: 140 }, (_, i) => word(`w${i}`, 10, 11)) }));
    expect(many?.words).toHaveLength(128);
    expect(anchored(range({ words: [word('x', 0, 1)] }))).not.toHaveProperty('words');
  });

  it('writes the anchor keys in their order', () => {
    expect(Object.keys(anchored(range({ words: [word('w', 10, 12)] })) ?? {})).toEqual([
      'endOffset', 'height', 'quote', 'startOffset', 'words', 'width', 'x', 'y',
    ]);
  });
});

describe('object documents', () => {
  it.each([
    ['empty text', '', { elements: [], version: 1 }],
    ['not JSON', 'nope', { elements: [], version: 1 }],
    ['version 2', '{"version":2,"elements":[]}', { elements: [], version: 1 }],
    [
      'rich text kept unsanitised, cards kept, the rest dropped, frame rebuilt',
      JSON.stringify({ version: 1, frame: { width: 300, height: 200, x: 1 }, elements: [{ type: 'rich-text', id: 'r', html: '<img src=x>', more: 1 }, card('c'), { type: 'rich-text', id: 2, html: '' }] }),
      { elements: [{ html: '<img src=x>', id: 'r', type: 'rich-text' }, card('c')], version: 1, frame: { height: 200, width: 300 } },
    ],
  ])('%s', (_, input, expected) => {
    const read = readObjectDocument(input);
    expect(read).toEqual(expected);
    expect(JSON.stringify(read)).toBe(JSON.stringify(expected));
  });
});

// A small generator of valid documents, to check that reading what was written gives it back.
function generated(seed: number): CanvasDocument {
  let state = seed;
  const next = () => {
    state = (Math.imul(state, 1_103_515_245) + 12_345) >>> 0;
    return state / 0x1_0000_0000;
  };
  const num = () => Math.round(next() * 2000 - 500) / 4;
  const elements: CanvasElement[] = [];
  for (let i = 0; i < 30; i += 1) {
    const kind = Math.floor(next() * 4);
    const parent = next() < 0.5 ? { parentObjectId: `p${i % 3}` } : {};
    if (kind === 0) elements.push(card(`c${i}`, { x: num(), y: num(), ...parent }));
    else if (kind === 1) elements.push(text(`t${i}`, { x: num(), html: `plain words ${i}`, leftBars: next() < 0.5 ? 1 : undefined, ...parent }));
    else if (kind === 2) elements.push(one(media({ id: `m${i}`, x: num(), size: Math.floor(next() * 1e6) })));
    else {
      elements.push(
        one(
          arrow({
            id: `a${i}`,
            startX: num(),
            endY: num(),
            headMode: next() < 0.5 ? 'both' : 'none',
            curvature: next() * 2 - 1,
            endAttachment: { offset: next(), side: 'top', objectId: 'p1', textRange: range({ words: [{ id: 'w', text: 'x', startOffset: 10, endOffset: 11 }] }) },
          }),
        ),
      );
    }
  }
  const placements = [0, 1, 2].map((i) => ({ height: 286, objectId: `p${i}`, width: 360, x: num(), y: num(), ...(i === 1 ? { fill: '#abcdef' } : {}) }));
  return { elements, placements, version: 1 };
}

describe('writing', () => {
  it.each([1, 2, 3, 42, 9001])('write → read gives an equal document (generated, seed %i)', (seed) => {
    const original = generated(seed);
    const written = writeCanvasDocument(original);
    const read = readCanvasDocument(written);
    expect(read).toEqual(original);
    expect(writeCanvasDocument(read)).toBe(written);
  });

  it('writes the same text as stringifying the repaired document, also for documents sharing elements', () => {
    const base = generated(7);
    const messy = { ...base, elements: [...base.elements, { type: 'rectangle' }, null, 3], placements: [...base.placements, { objectId: 1 }] } as unknown as CanvasDocument;
    expect(writeCanvasDocument(messy)).toBe(JSON.stringify(normalize_canvas_document(messy)));
    const changed = { ...base, elements: base.elements.map((e, i) => (i === 3 ? { ...e, x: 1234 } : e)) };
    expect(writeCanvasDocument(changed)).toBe(JSON.stringify(normalize_canvas_document(changed)));
    expect(writeCanvasDocument({ version: 1, elements: [] } as unknown as CanvasDocument)).toBe('{"elements":[],"placements":[],"version":1}');
  });

  it('writes compact JSON in the key orders and the object document likewise', () => {
    const written = writeCanvasDocument({
      version: 1,
      placements: [{ y: 2, x: 1, width: 3, objectId: 'p', height: 4 }],
      elements: [{ ...card('c'), parentObjectId: 'p' }],
    } as CanvasDocument);
    expect(written).toBe(
      '{"elements":[{"fill":"#ffffff","height":100,"id":"c","radius":10,"stroke":"#000000","strokeWidth":2,"type":"rectangle","width":200,"x":0,"y":0,"parentObjectId":"p"}],"placements":[{"height":4,"objectId":"p","width":3,"x":1,"y":2}],"version":1}',
    );
    expect(writeObjectDocument({ frame: { width: 1, height: 2 }, version: 1, elements: [] } as never)).toBe(
      '{"elements":[],"version":1,"frame":{"height":2,"width":1}}',
    );
  });
});

describe('identifiers', () => {
  it.each([
    ['', 'ztntfp'],
    ['a', '1r9wi7g'],
    ['t1:0:5:hello', '1vm0ts3'],
    ['t1:6:8:😀x', '13lujrm'],
  ])('FNV-1a over code points of %j is %s in base 36', (input, expected) => {
    expect(fnv1aCodePoints(input).toString(36)).toBe(expected);
  });

  it('word ids and the words of a phrase', () => {
    expect(anchorWordId('t1', 0, 5, 'hello')).toBe('word-0-5-1vm0ts3');
    const words = anchorWords('t1', 'hello  big world', 3, 9);
    expect(words.map((w) => [w.startOffset, w.endOffset, w.text])).toEqual([
      [0, 5, 'hello'],
      [7, 10, 'big'],
    ]);
    expect(words[0].id).toBe('word-0-5-1vm0ts3');
    expect(anchorWords('t', 'x'.repeat(200), 0, 1)[0].text).toHaveLength(160);
  });

  const uuid4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it.each([
    { name: 'random bytes', source: { getRandomValues: (a: Uint8Array<ArrayBuffer>) => a.fill(0xff) }, expected: 'ffffffff-ffff-4fff-bfff-ffffffffffff' },
    { name: 'no random source: the clock text', source: {}, expected: '31323334-3530-4e32-b531-32333435302e' },
  ])('media identifiers from $name carry version and variant bits', ({ source, expected }) => {
    const id = mediaIdentifier(source, () => 12345, () => 0.25);
    expect(id).toBe(expected);
    expect(id).toMatch(uuid4);
  });

  it('element identifiers fall back to the kind, the time and hex digits', () => {
    expect(elementIdentifier('text', {}, () => 77, () => 0.5)).toBe('text-77-80000000');
    expect(elementIdentifier('rectangle', { randomUUID: () => 'u' })).toBe('u');
    expect(mediaIdentifier()).toMatch(uuid4);
  });
});

describe('plain label', () => {
  it.each([
    ['  a \n\t b  ', 'a b'],
    ['   ', 'Untitled text'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('%j → %j', (input, expected) => {
    expect(plainLabel(input)).toBe(expected);
  });
});

describe('block texts', () => {
  function counted(limit?: number) {
    const parsed: string[] = [];
    const texts = new BlockTexts((html) => {
      parsed.push(html);
      return html.replace(/<[^>]*>/g, '');
    }, limit);
    return { parsed, textOf: texts.textOf };
  }

  it('parses a block once per revision of its HTML', () => {
    const { parsed, textOf } = counted();
    expect([textOf('<b>a</b>'), textOf('<b>a</b>'), textOf('<b>ab</b>'), textOf('<b>a</b>')]).toEqual(['a', 'a', 'ab', 'a']);
    expect(parsed).toEqual(['<b>a</b>', '<b>ab</b>']);
  });

  it('keeps the most recently asked texts within its limit', () => {
    const { parsed, textOf } = counted(2);
    textOf('one');
    textOf('two');
    textOf('one');
    textOf('three');
    textOf('one');
    textOf('two');
    expect(parsed).toEqual(['one', 'two', 'three', 'two']);
  });

  it('an empty text is kept like any other', () => {
    const { parsed, textOf } = counted();
    textOf('<br>');
    textOf('<br>');
    expect(parsed).toEqual(['<br>']);
  });
});

describe('removal cascades', () => {
  const placed = (id: string) => ({ height: 300, objectId: id, width: 400, x: 100, y: 100 });

  it('removing a card keeps its two text blocks where they were, without parentElementId', () => {
    const before: CanvasDocument = {
      version: 1,
      placements: [],
      elements: [
        card('c'),
        text('t1', { parentElementId: 'c', x: 5 }),
        text('t2', { parentElementId: 'c', y: 7 }),
        one(arrow({ controlPoints: [], startAttachment: { offset: 0, side: 'top', elementId: 'c' }, endAttachment: { offset: 1, side: 'top', elementId: 't1' } })),
      ],
    };
    const { document } = removeElement(before, 'c');
    expect(document.elements.map((e) => e.id)).toEqual(['t1', 't2', 'a1']);
    expect(document.elements[0]).toEqual(text('t1', { x: 5 }));
    expect(document.elements[1]).toEqual(text('t2', { y: 7 }));
    const kept = document.elements[2];
    expect(kept.type === 'arrow' && [kept.startAttachment, kept.endAttachment?.elementId]).toEqual([undefined, 't1']);
  });

  it('removing a panel removes a card inside it, that card\'s text blocks and attachments to them', () => {
    const before: CanvasDocument = {
      version: 1,
      placements: [placed('p'), placed('q')],
      elements: [
        card('c', { parentObjectId: 'p' }),
        text('t1', { parentElementId: 'c' }),
        text('t2', { parentElementId: 'c' }),
        one(media({ id: 'm', parentObjectId: 'p' })),
        text('loop1', { parentElementId: 'loop2' }),
        text('loop2', { parentElementId: 'loop1' }),
        text('other', { parentObjectId: 'q' }),
        one(arrow({ controlPoints: [], startAttachment: { offset: 0, side: 'top', elementId: 't2' }, endAttachment: { offset: 0, side: 'top', objectId: 'p' } })),
      ],
    };
    const { document, removedMedia } = removePanel(before, 'p');
    expect(document.elements.map((e) => e.id)).toEqual(['loop1', 'loop2', 'other', 'a1']);
    expect(document.placements.map((p) => p.objectId)).toEqual(['q']);
    expect(removedMedia.map((m) => m.mediaId)).toEqual(['m']);
    const kept = document.elements[3];
    expect(kept.type === 'arrow' && [kept.startAttachment, kept.endAttachment]).toEqual([undefined, undefined]);
  });
});

describe('repositioning', () => {
  const base: CanvasDocument = {
    version: 1,
    placements: [{ height: 348, objectId: 'p', width: 400, x: 1000, y: 1000 }],
    elements: [card('free', { x: 100, y: 100, width: 200, height: 100 }), card('inPanel', { parentObjectId: 'p', x: 20, y: 20, width: 40, height: 50 })],
  };

  it.each([
    {
      name: 'into a world card, clamped inside it',
      element: text('t', { width: 260, height: 48 }),
      at: [150, 120],
      expected: { parentElementId: 'free', width: 200, x: 100, y: 120 },
      absent: ['parentObjectId'],
    },
    {
      name: 'into a card inside a panel, in the panel space; a block taller than the card sits at its top',
      element: text('t', { width: 260, height: 60, parentObjectId: 'x' }),
      at: [900, 1060],
      expected: { parentElementId: 'inPanel', parentObjectId: 'p', width: 40, x: 20, y: 20 },
      absent: [],
    },
    {
      name: 'into a panel, width cut to panel width − 20 and clamped to the content',
      element: text('t', { width: 500, height: 48, parentElementId: 'gone' }),
      at: [1100, 1300],
      expected: { parentObjectId: 'p', width: 380, x: 20, y: 252 },
      absent: ['parentElementId'],
    },
    {
      name: 'a card into a panel keeps its width and never goes into a card',
      element: card('mine', { width: 500, height: 40 }),
      at: [1000, 1050],
      expected: { parentObjectId: 'p', width: 500, x: 0, y: 2 },
      absent: [],
    },
    {
      name: 'onto the world, clamped at the far edge',
      element: text('t', { parentObjectId: 'p', parentElementId: 'free', width: 100, height: 40 }),
      at: [47_990, -30],
      expected: { x: 47_900, y: 0 },
      absent: ['parentObjectId', 'parentElementId'],
    },
  ])('$name', ({ element, at, expected, absent }) => {
    const moved = repositionElement(base, element, at[0], at[1]);
    expect(moved).toMatchObject(expected);
    for (const key of absent) expect(moved).not.toHaveProperty(key);
  });
});

describe('migration', () => {
  const objectDoc = readObjectDocument(
    JSON.stringify({
      version: 1,
      elements: [
        { type: 'rich-text', id: 'r1', html: 'one' },
        { type: 'rich-text', id: 'r2', html: 'two' },
        { type: 'rich-text', id: 'r3', html: 'three' },
      ],
    }),
  );
  const held = [{ height: 286, objectId: 'o', width: 360, x: 5, y: 6 }];

  it('three rich-text entries become text blocks at y 18, 86 and 154 in that panel', () => {
    const { document, changed } = migrateCanvasDocument({ loaded: EMPTY_CANVAS_DOCUMENT, objects: [{ id: 'o', document: objectDoc }], heldPlacements: [], recordedPositions: [] });
    expect(changed).toBe(true);
    expect(document.elements.map((e) => [e.id, e.y, e.parentObjectId])).toEqual([
      ['r1', 18, 'o'],
      ['r2', 86, 'o'],
      ['r3', 154, 'o'],
    ]);
  });

  it.each([
    { name: 'nothing to add and no placements anywhere → unchanged', loaded: EMPTY_CANVAS_DOCUMENT, held: [], recorded: [], changed: false, placements: [] },
    { name: 'no stored placements → the panels held in memory', loaded: EMPTY_CANVAS_DOCUMENT, held, recorded: [], changed: true, placements: held },
    {
      name: 'stored placements win over held ones; a recorded position replaces its panel',
      loaded: { ...EMPTY_CANVAS_DOCUMENT, placements: [{ height: 1, objectId: 'o', width: 1, x: 0, y: 0 }] },
      held,
      recorded: [{ height: 1, objectId: 'o', width: 1, x: 9, y: 9 }, { height: 2, objectId: 'n', width: 2, x: 1, y: 1 }],
      changed: true,
      placements: [{ height: 1, objectId: 'o', width: 1, x: 9, y: 9 }, { height: 2, objectId: 'n', width: 2, x: 1, y: 1 }],
    },
  ])('$name', ({ loaded, held: heldPlacements, recorded, changed, placements }) => {
    const result = migrateCanvasDocument({ loaded, objects: [], heldPlacements, recordedPositions: recorded });
    expect(result.changed).toBe(changed);
    expect(result.document.placements).toEqual(placements);
    if (!changed) expect(result.document).toBe(loaded);
  });

  it('panels of this editor (no elements of their own) leave a big loaded document unread and unchanged', () => {
    const elements = Array.from({ length: 20_000 }, (_, i) => text(`t${i}`));
    const loaded = { ...EMPTY_CANVAS_DOCUMENT, elements, placements: held };
    const read = vi.spyOn(elements, 'map');
    const empty = { elements: [], version: 1 as const };
    const result = migrateCanvasDocument({ loaded, objects: [{ id: 'o', document: empty }, { id: 'p', document: empty }], heldPlacements: held, recordedPositions: [] });
    expect(result).toEqual({ document: loaded, changed: false });
    expect(result.document).toBe(loaded);
    expect(read).not.toHaveBeenCalled();
  });

  it('adds an id once and skips ids already on the canvas', () => {
    const loaded = { ...EMPTY_CANVAS_DOCUMENT, elements: [text('r2')] };
    const twice = [{ id: 'o', document: objectDoc }, { id: 'o2', document: objectDoc }];
    const { document } = migrateCanvasDocument({ loaded, objects: twice, heldPlacements: [], recordedPositions: [] });
    expect(document.elements.map((e) => `${e.id}@${e.parentObjectId ?? ''}`)).toEqual(['r2@', 'r1@o', 'r3@o']);
  });
});

describe('object document normalisation input', () => {
  it('a value that is not an object gives the empty object document', () => {
    expect(normalize_object_document([])).toEqual({ elements: [], version: 1 });
  });
});
