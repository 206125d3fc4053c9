// Runs inside Chromium, so that text blocks are sanitised by the page's own HTML parser.
import { canvasSearch } from '../../frontend/fennick/canvas/search.ts';
import { ContentsRows } from '../../frontend/fennick/contents/contentsRows.ts';
import { CanvasSearchIndex } from '../../frontend/fennick/search/searchIndex.ts';
import { ContentsRows as ContentsRowsBefore } from './contentsRowsBefore.ts';
import { contentsNodes, contentsTree } from '../../frontend/fennick/contents/contentsTree.ts';
import { readCanvasDocument, writeCanvasDocument } from '../../frontend/fennick/document/documentText.ts';
import { htmlTextContent } from '../../frontend/fennick/document/plainLabel.ts';
import type { CanvasDocument, CanvasElement } from '../../frontend/fennick/document/types.ts';
import type { KnowledgeObject } from '../../frontend/fennick/gateway/types.ts';
import { BrowserWorkspaceGateway } from '../../frontend/fennick/gateway/browserGateway.ts';
import { MediaStore } from '../../frontend/fennick/gateway/mediaStore.ts';
import { CanvasPersistence } from '../../frontend/fennick/saving/CanvasPersistence.ts';
import { MemoryStorage } from '../../frontend/testing/memoryStorage.ts';

function element(i: number): CanvasElement {
  const parent = i % 3 === 0 ? { parentObjectId: `panel-${i % 40}` } : {};
  switch (i % 4) {
    case 0:
      return { fill: '#ffffff', height: 90, id: `card-${i}`, radius: 10, stroke: '#25332d', strokeWidth: 2, type: 'rectangle', width: 140, x: i % 900, y: i % 700, ...parent };
    case 1:
      return {
        color: '#25332d', fontSize: 16, height: 48, html: `<b>Note ${i}</b> about <span style="color: red;">topic ${i % 97}</span> and more words`,
        id: `text-${i}`, textAlign: 'left', type: 'text', width: 260, x: 18, y: 18 + (i % 50) * 68, ...parent, parentElementId: `card-${i - 1}`,
      };
    case 2:
      return { height: 120, id: `media-${i}`, kind: 'image', mediaId: `media-${i}`, mimeType: 'image/png', name: `picture ${i}.png`, size: 1000 + i, type: 'media', width: 160, x: 5, y: 6, ...parent };
    default:
      return {
        controlPoints: [{ x: 1, y: 2 }], endX: 300, endY: 200, headMode: 'end', height: 10, id: `arrow-${i}`, startX: 10, startY: 20, stroke: '#333333', strokeWidth: 2.5,
        type: 'arrow', lineStyle: 'solid', width: 10, x: 0, y: 0, startAttachment: { offset: 0.5, side: 'right', elementId: `card-${i - 3}` },
      };
  }
}

function canvasOf(count: number): CanvasDocument {
  const elements = Array.from({ length: count }, (_, i) => element(i));
  const placements = Array.from({ length: 40 }, (_, i) => ({ height: 286, objectId: `panel-${i}`, width: 360, x: i * 400, y: 100 }));
  return { elements, placements, version: 1 };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function time(runs: number, body: () => unknown): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    await body();
    times.push(performance.now() - started);
  }
  return median(times);
}

// For work of well under a millisecond, which the page's clock cannot time alone.
function timeEach(runs: number, repeat: number, body: () => unknown): Promise<number> {
  return time(runs, () => {
    for (let i = 0; i < repeat; i += 1) body();
  }).then((ms) => ms / repeat);
}

export async function run(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  const document = canvasOf(20_000);
  const text = writeCanvasDocument(document);
  out.documentBytes = new TextEncoder().encode(text).length;
  out.elements = document.elements.length;

  const cold = performance.now();
  writeCanvasDocument(readCanvasDocument(text));
  out.readRepairWriteColdMs = performance.now() - cold;
  out.readRepairWriteMs = await time(7, () => writeCanvasDocument(readCanvasDocument(text)));
  out.parseStringifyMs = await time(7, () => JSON.stringify(JSON.parse(text)));

  // One save on the typing path: a new document with one text block changed.
  let writes = 0;
  const persistence = new CanvasPersistence({
    saveCanvasDocument: async (_ws, doc) => {
      writeCanvasDocument(doc);
      writes += 1;
    },
    updateObjectDocument: async () => Promise.reject(new Error('unused')),
    deleteObject: async () => true,
    openWorkspace: () => ({ id: 'w', name: 'w', objects: [], path: 'p', warnings: [] }),
    announce: () => {},
  });
  persistence.beginEnter('w');
  persistence.adoptLoadedDocument('w', readCanvasDocument(text), [], []);
  let current = persistence.document('w');
  out.saveOneChangeMs = await time(7, async () => {
    const elements = [...current.elements];
    const at = 1;
    const block = elements[at];
    if (block.type === 'text') elements[at] = { ...block, html: `${block.html}x` };
    current = { ...current, elements };
    await persistence.saveWorkspaceCanvasDocument('w', current);
  });
  out.saveWrites = writes;

  // The Contents rows and a search keystroke over the same 5,000 text blocks: every block's
  // HTML through the page's parser on each build, against its text kept per revision.
  const objects: KnowledgeObject[] = Array.from({ length: 40 }, (_, i) => ({ document: { elements: [], version: 1 }, id: `panel-${i}`, title: `Panel ${i}`, type: 'Knowledge object' }));
  out.textBlocks = document.elements.filter((e) => e.type === 'text').length;
  out.contentsParsedMs = await time(5, () => contentsTree(contentsNodes({ objects, document, textOf: htmlTextContent })));
  out.contentsKeptMs = await time(5, () => contentsTree(contentsNodes({ objects, document })));
  // The Contents work on each typing save (every 350 ms): a new document with one block's HTML
  // grown by a letter, beyond its label's first characters, or within them so the label changes.
  const typed = (at: number, prefix: string) => {
    let html = (document.elements[at] as Extract<CanvasElement, { type: 'text' }>).html;
    html = prefix + html;
    return Array.from({ length: 8 }, (_, n) => {
      html += 'x';
      const elements = [...document.elements];
      elements[at] = { ...(elements[at] as Extract<CanvasElement, { type: 'text' }>), html };
      return { ...document, elements };
    });
  };
  const typingSaves = (saves: CanvasDocument[], build: (d: CanvasDocument) => unknown) => {
    let n = 0;
    return time(7, () => build(saves[n++ % saves.length]));
  };
  const pastLabel = typed(1, `${'words '.repeat(20)}<br>`);
  const inLabel = typed(5, '');
  const everySave = (d: CanvasDocument) => contentsTree(contentsNodes({ objects, document: d }));
  const rowsBefore = new ContentsRowsBefore();
  const rows = new ContentsRows();
  rowsBefore.tree(objects, document);
  rows.tree(objects, document);
  out.contentsSaveRebuiltMs = await typingSaves(pastLabel, everySave);
  out.contentsSaveBeforeMs = await typingSaves(pastLabel, (d) => rowsBefore.tree(objects, d));
  out.contentsSaveKeptMs = await typingSaves(pastLabel, (d) => rows.tree(objects, d));
  out.contentsSaveLabelRebuiltMs = await typingSaves(inLabel, everySave);
  out.contentsSaveLabelBeforeMs = await typingSaves(inLabel, (d) => rowsBefore.tree(objects, d));
  out.contentsSaveLabelKeptMs = await typingSaves(inLabel, (d) => rows.tree(objects, d));
  // A save that adds a card, then one that takes it away again (drawn, then undone).
  const someCard = document.elements.find((e) => e.type === 'rectangle')!;
  const addedAndRemoved = [{ ...document, elements: [...document.elements, { ...someCard, id: 'bench-added-card', parentObjectId: undefined }] }, document];
  rows.tree(objects, document);
  out.contentsSaveAddRebuiltMs = await typingSaves(addedAndRemoved, everySave);
  out.contentsSaveAddPatchedMs = await typingSaves(addedAndRemoved, (d) => rows.tree(objects, d));
  out.searchParsedMs = await time(5, () => canvasSearch('topic 96', objects, document, htmlTextContent));

  // A search keystroke at 5,000 and at 20,000 text blocks: the build before (every candidate's
  // texts read and lower-cased on each keystroke, block texts kept) against the index, for a
  // query with a few matches, one with none (every candidate compared; it shares its first characters with every text block), and a keystroke right
  // after a typing save (the index brought up to the new document first).
  const twentyThousand = canvasOf(80_000);
  for (const [name, d] of [['5k', document], ['20k', twentyThousand]] as const) {
    out[`textBlocks${name}`] = d.elements.filter((e) => e.type === 'text').length;
    canvasSearch('warm', objects, d);
    canvasSearch('warm', objects, d);
    const index = new CanvasSearchIndex();
    const built = performance.now();
    index.update(objects, d);
    out[`searchIndexBuild${name}Ms`] = performance.now() - built;
    for (let i = 0; i < 5; i += 1) index.search(`warm ${i}`);
    for (const [label, query] of [['Few', 'topic 96'], ['None', 'topic 97']] as const) {
      out[`search${label}Before${name}Ms`] = await time(7, () => canvasSearch(query, objects, d));
      out[`search${label}Index${name}Ms`] = await timeEach(7, 20, () => index.search(query));
    }
    const saves = typed(1, '');
    let n = 0;
    const saved = saves.map((s) => ({ ...s, elements: [...s.elements.slice(0, 2), ...d.elements.slice(2)] }));
    out[`searchAfterSaveIndex${name}Ms`] = await timeEach(7, 8, () => {
      index.update(objects, saved[n++ % saved.length]);
      return index.search('topic 96');
    });
  }
  out.searchKeptMs = out.searchFewBefore5kMs;

  // The browser library of about 4.5 MiB: every operation parses, checks and rebuilds it.
  const storage = new MemoryStorage();
  const gateway = new BrowserWorkspaceGateway({ storage, media: new MediaStore(async () => null) });
  const created = await gateway.createWorkspace('Large');
  await gateway.saveCanvasDocument(created.id, canvasOf(22_000));
  for (let i = 0; i < 20; i += 1) await gateway.createWorkspace(`Small ${i}`);
  const stored = storage.getItem('quorlen.workspace-library.v1') ?? '';
  out.libraryBytes = new TextEncoder().encode(stored).length;
  out.libraryParseStringifyMs = await time(5, () => JSON.stringify(JSON.parse(stored)));
  out.libraryListMs = await time(5, () => gateway.listWorkspaces());
  out.libraryOpenMs = await time(5, () => gateway.openWorkspace(created.id));
  out.libraryLoadCanvasMs = await time(5, () => gateway.loadCanvasDocument(created.id));
  const large = await gateway.loadCanvasDocument(created.id);
  out.librarySaveCanvasMs = await time(5, () => gateway.saveCanvasDocument(created.id, large));
  return out;
}
