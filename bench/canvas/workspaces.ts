// Generated browser workspaces for the canvas benchmarks: panels around the world centre (the
// ones a benchmark works on) and the rest, with cards, text blocks and arrows, spread over the
// whole world. The same seed gives the same workspace in every run.
import { randomUUID } from 'node:crypto';
import type { ArrowElement, CanvasDocument, CanvasElement, CanvasPlacement } from '../../frontend/fennick/document/types.ts';
import type { KnowledgeObject } from '../../frontend/fennick/gateway/types.ts';

const WORDS = ['glacier', 'river', 'basalt', 'meadow', 'summit', 'delta', 'canyon', 'harbor', 'tundra', 'fjord', 'notes', 'survey'];

export interface GeneratedWorkspace {
  objects: KnowledgeObject[];
  document: CanvasDocument;
}

/**
 * Ten panels around the world centre, the rest spread over the world; half the elements in
 * panels. With `arrowEvery`, every so many world elements is an arrow to the card before it.
 */
export function generate(panels: number, elements: number, options: { arrowEvery?: number; seed?: number } = {}): GeneratedWorkspace {
  let seed = options.seed ?? 7;
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const sentence = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const objects: KnowledgeObject[] = [];
  const placements: CanvasPlacement[] = [];
  for (let i = 0; i < panels; i += 1) {
    const id = randomUUID();
    objects.push({ id, title: `Panel ${i + 1} ${pick(WORDS)}`, type: 'Knowledge object', document: { elements: [], version: 1 } });
    const near = i < 10;
    placements.push({
      objectId: id,
      x: near ? 23_000 + (i % 5) * 380 : Math.round(40 + random() * 47_000),
      y: near ? 15_400 + Math.floor(i / 5) * 320 : Math.round(72 + random() * 31_000),
      width: 360,
      height: 286,
    });
  }
  const list: CanvasElement[] = [];
  let lastWorldCard: CanvasElement | null = null;
  for (let i = 0; i < elements; i += 1) {
    const inPanel = i % 2 === 0 && panels > 0 ? placements[i % panels].objectId : undefined;
    const x = inPanel ? 10 + (i % 3) * 110 : Math.round(random() * 47_000);
    const y = inPanel ? 10 + (i % 4) * 50 : Math.round(random() * 31_000);
    const parent = inPanel === undefined ? {} : { parentObjectId: inPanel };
    if (!inPanel && options.arrowEvery && i % options.arrowEvery === 1 && lastWorldCard) {
      const target = lastWorldCard;
      const arrow: ArrowElement = {
        type: 'arrow',
        id: randomUUID(),
        controlPoints: [{ x: Math.round((x + target.x) / 2), y: Math.round((y + target.y) / 2) }],
        startX: x,
        startY: y,
        endX: target.x,
        endY: target.y + target.height / 2,
        headMode: 'end',
        lineStyle: 'solid',
        stroke: '#397565',
        strokeWidth: 2.5,
        x: Math.min(x, target.x),
        y: Math.min(y, target.y),
        width: Math.max(1, Math.abs(target.x - x)),
        height: Math.max(1, Math.abs(target.y - y)),
        endAttachment: { elementId: target.id, side: 'left', offset: 0.5 },
      };
      list.push(arrow);
      continue;
    }
    if (i % 4 < 2) {
      const card: CanvasElement = { type: 'rectangle', id: randomUUID(), fill: '#dcece5', stroke: '#397565', radius: 10, strokeWidth: 2, x, y, width: 100, height: 44, ...parent };
      if (!inPanel) lastWorldCard = card;
      list.push(card);
    } else {
      list.push({ type: 'text', id: randomUUID(), color: '#25332d', fontSize: 16, textAlign: 'left', html: `<p>${sentence(6)}</p>`, x, y, width: 200, height: 48, ...parent });
    }
  }
  return { objects, document: { elements: list, placements, version: 1 } };
}

/** The browser library's stored text holding the given workspaces. */
export function libraryText(workspaces: ({ name: string } & GeneratedWorkspace)[]): string {
  return JSON.stringify({
    version: 1,
    workspaces: workspaces.map((w, i) => ({
      createdAtUnixMs: 1_700_000_000_000 + i,
      canvasDocument: w.document,
      id: randomUUID(),
      name: w.name,
      objects: w.objects,
      path: `localstorage://Quorlen/${w.name}.qkw`,
      warnings: [],
    })),
  });
}
