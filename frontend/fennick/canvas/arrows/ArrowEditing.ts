// The canvas's arrow operations: drawing with the Arrow tool, explaining a phrase, dragging
// handles, and the toolbar's changes to the selected arrow.
import type { ArrowAttachment, ArrowElement, CanvasDocument, CanvasElement, HeadMode, LineStyle, Point, TextRangeAnchor } from '../../document/types.ts';
import type { CanvasState } from '../CanvasState.ts';
import { arrowFromDraft, connectsElsewhere, nearPhrase, phrasePointFacing, phraseWorldBoxes, type ArrowDraft, type PhraseSource } from './arrowDrawing.ts';
import {
  ARROW_TOO_SHORT,
  ArrowGeometry,
  addControlPoint,
  attachArrow,
  clampArrowWidth,
  clampToWorld,
  nearestLineSide,
  pointOnLineBoxes,
  removeControlPoint,
  withAttachment,
  type PhraseBoxes,
} from './arrowGeometry.ts';
import { PHRASE_TEXTS, armedAnnouncement } from './phrases.ts';

/** What a text block being edited offers: its text saved, and the anchor of its selection. */
export interface TextEditorHandle {
  commit(): Promise<void>;
  getTextAnchor(): TextRangeAnchor | null;
}

/** What the arrow operations need of the canvas controller. */
export interface ArrowHost {
  readonly state: CanvasState;
  workspaceId(): string | null;
  ready(ws: string): boolean;
  document(ws: string): CanvasDocument;
  save(ws: string, document: CanvasDocument): Promise<boolean>;
  newId(): string;
  announceCreated(element: CanvasElement): void;
}

export interface HandleDrag {
  readonly arrowId: string;
  readonly handle: 'start' | 'end' | number;
  /** The arrow as the drag shows it now. */
  readonly arrow: ArrowElement;
  readonly precise: boolean;
}

export interface ArrowInteraction {
  readonly draft: ArrowDraft | null;
  readonly handleDrag: HandleDrag | null;
}

const IDLE: ArrowInteraction = { draft: null, handleDrag: null };

export class ArrowEditing {
  #interaction: ArrowInteraction = IDLE;
  readonly #listeners = new Set<(i: ArrowInteraction) => void>();
  #phraseBoxes: PhraseBoxes | null = null;
  #textEditor: ((elementId: string) => TextEditorHandle | null) | null = null;
  #geometry: ArrowGeometry | null = null;

  constructor(private readonly host: ArrowHost) {}

  get interaction(): ArrowInteraction {
    return this.#interaction;
  }

  subscribe(listener: (i: ArrowInteraction) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#interaction);
    return () => this.#listeners.delete(listener);
  }

  #set(patch: Partial<ArrowInteraction>): void {
    this.#interaction = { ...this.#interaction, ...patch };
    for (const l of this.#listeners) l(this.#interaction);
  }

  /** The page's measurements: phrase line boxes and the edited block's editor. */
  attachPage(ports: { phraseBoxes: PhraseBoxes; textEditor: (elementId: string) => TextEditorHandle | null } | null): void {
    this.#phraseBoxes = ports?.phraseBoxes ?? null;
    this.#textEditor = ports?.textEditor ?? null;
    this.#geometry = null;
  }

  /** Lookups over a document, rebuilt only when the document changes. */
  geometry(document: CanvasDocument): ArrowGeometry {
    if (this.#geometry?.document !== document || this.#geometry.phraseBoxes !== this.#phraseBoxes) this.#geometry = new ArrowGeometry(document, this.#phraseBoxes);
    return this.#geometry;
  }

  /** A newer layout (zoom, text reflow): measured phrases are measured again. */
  layoutChanged(): void {
    this.#geometry = null;
  }

  end(): void {
    if (this.#interaction.draft || this.#interaction.handleDrag) this.#set(IDLE);
  }

  /** The armed phrase's block or panel went away with a new document: the phrase is disarmed. */
  documentChanged(document: CanvasDocument): void {
    const source = this.host.state.snapshot.textArrowSource;
    if (source && !document.elements.some((e) => e.id === source.elementId && e.type === 'text')) this.host.state.setTextArrowSource(null);
  }

  #source(): PhraseSource | null {
    const s = this.host.state.snapshot.textArrowSource;
    return s ? { anchor: s.anchor as TextRangeAnchor, elementId: s.elementId, ...(s.parentObjectId === undefined ? {} : { parentObjectId: s.parentObjectId }) } : null;
  }

  // ---- drawing

  /** A press with the Arrow tool at a world point; true when a drag starts (capture the pointer). */
  startArrowDraw(world: Point, precise: boolean): boolean {
    const ws = this.host.workspaceId();
    if (!ws || !this.host.ready(ws)) return false;
    const start = clampToWorld(world);
    const source = this.#source();
    if (source) {
      const geometry = this.geometry(this.host.document(ws));
      const boxes = phraseWorldBoxes(geometry, source);
      if (!boxes) {
        this.host.state.announce(PHRASE_TEXTS.gone);
        this.host.state.setTextArrowSource(null);
        return false;
      }
      if (!nearPhrase(boxes, start)) {
        void this.#clickTarget(ws, geometry, source, boxes, start, precise);
        return false;
      }
      this.#set({ draft: { start, current: start, precise, source, byClick: false } });
      return true;
    }
    this.host.state.selectGlobalElement(null);
    this.#set({ draft: { start, current: start, precise, source: null, byClick: false } });
    return true;
  }

  async #clickTarget(ws: string, geometry: ArrowGeometry, source: PhraseSource, boxes: ReturnType<typeof phraseWorldBoxes> & object, at: Point, precise: boolean): Promise<void> {
    const draft: ArrowDraft = { start: phrasePointFacing(boxes, at), current: at, precise, source, byClick: true };
    const arrow = arrowFromDraft(geometry, draft, this.host.newId(), this.host.state.snapshot.shapeStroke);
    if (arrow && !connectsElsewhere(arrow, source)) {
      this.host.state.setTextArrowCursor(at);
      this.host.state.announce(PHRASE_TEXTS.clickTarget);
      return;
    }
    if (!arrow) {
      this.host.state.announce(ARROW_TOO_SHORT);
      return;
    }
    if (await this.#create(ws, arrow)) this.host.state.setTool('select');
  }

  continueArrowDraw(world: Point, precise: boolean): void {
    const draft = this.#interaction.draft;
    if (draft) this.#set({ draft: { ...draft, current: clampToWorld(world), precise: draft.precise || precise } });
  }

  /** The pointer moved while a phrase is armed and nothing is drawn: the preview follows it. */
  movePhraseCursor(world: Point | null): void {
    if (this.host.state.snapshot.textArrowSource && !this.#interaction.draft) this.host.state.setTextArrowCursor(world);
  }

  async finishArrowDraw(): Promise<ArrowElement | null> {
    const draft = this.#interaction.draft;
    this.#set({ draft: null });
    const ws = this.host.workspaceId();
    if (!draft || !ws || !this.host.ready(ws)) return null;
    const geometry = this.geometry(this.host.document(ws));
    const arrow = arrowFromDraft(geometry, draft, this.host.newId(), this.host.state.snapshot.shapeStroke);
    if (!arrow) {
      this.host.state.announce(ARROW_TOO_SHORT);
      return null;
    }
    if (!(await this.#create(ws, arrow))) return null;
    // Dragged from the armed phrase: the tool and the phrase stay, ready for another arrow.
    if (!draft.source) this.host.state.setTool('select');
    return arrow;
  }

  cancelArrowDraw(): void {
    if (this.#interaction.draft) this.#set({ draft: null });
  }

  async #create(ws: string, arrow: ArrowElement): Promise<boolean> {
    const document = this.host.document(ws);
    this.host.state.selectGlobalElement(arrow.id);
    const saved = await this.host.save(ws, { ...document, elements: [...document.elements, arrow] });
    if (saved) this.host.announceCreated(arrow);
    return saved;
  }

  // ---- explaining a phrase

  async startArrowFromTextSelection(): Promise<void> {
    const { state } = this.host;
    const s = state.snapshot;
    const ws = this.host.workspaceId();
    const editing = s.editingTextId;
    const handle = editing === null ? null : (this.#textEditor?.(editing) ?? null);
    if (!ws || editing === null || s.selectedElementId !== editing || !handle) {
      state.announce(PHRASE_TEXTS.openBlock);
      return;
    }
    const anchor = handle.getTextAnchor();
    if (!anchor) {
      state.announce(PHRASE_TEXTS.selectFirst);
      return;
    }
    await handle.commit();
    const block = this.host.document(ws).elements.find((e) => e.id === editing);
    state.editText(null);
    state.setTool('arrow');
    state.setTextArrowSource({ anchor, elementId: editing, ...(block?.parentObjectId === undefined ? {} : { parentObjectId: block.parentObjectId }) });
    state.announce(armedAnnouncement(anchor.quote));
  }

  clearTextArrowSource(): void {
    this.host.state.setTextArrowSource(null);
  }

  // ---- handles

  startHandleDrag(arrow: ArrowElement, handle: 'start' | 'end' | number): void {
    this.#set({ handleDrag: { arrowId: arrow.id, handle, arrow, precise: false } });
  }

  /** The handle follows the pointer (a world point); Ctrl/Cmd keeps a phrase end on its phrase. */
  continueHandleDrag(world: Point, modifiers: { precise: boolean; keepOnPhrase: boolean }): void {
    const drag = this.#interaction.handleDrag;
    const ws = this.host.workspaceId();
    if (!drag || !ws) return;
    const geometry = this.geometry(this.host.document(ws));
    const origin = geometry.origin(drag.arrow.parentObjectId) ?? { x: 0, y: 0 };
    const p = { x: world.x - origin.x, y: world.y - origin.y };
    let arrow = drag.arrow;
    if (typeof drag.handle === 'number') {
      const i = drag.handle;
      const start = geometry.resolveEnd(arrow, 'start');
      const end = geometry.resolveEnd(arrow, 'end');
      // A phrase arrow's lone control point is shown moved; the drag starts from where it is shown.
      const cps = geometry.points(arrow).slice(1, -1);
      cps[i] = p;
      arrow = { ...arrow, controlPoints: cps, startX: start.x, startY: start.y, endX: end.x, endY: end.y };
    } else {
      const end = drag.handle;
      const attachment = end === 'start' ? drag.arrow.startAttachment : drag.arrow.endAttachment;
      const stored = (withEnd: ArrowElement, q: Point) => (end === 'start' ? { ...withEnd, startX: q.x, startY: q.y } : { ...withEnd, endX: q.x, endY: q.y });
      const original = this.#original(ws, drag.arrowId);
      const originalAttachment = original ? (end === 'start' ? original.startAttachment : original.endAttachment) : attachment;
      const target = originalAttachment?.textRange ? geometry.target(arrow, originalAttachment) : null;
      if (modifiers.keepOnPhrase && originalAttachment?.textRange && target?.element?.type === 'text') {
        const boxes = geometry.lineBoxes(target.element, originalAttachment, target.box);
        const near = nearestLineSide(boxes, p);
        const { point: _point, ...rest } = originalAttachment;
        const kept: ArrowAttachment = { ...rest, side: near.side, offset: near.offset };
        arrow = stored(withAttachment(arrow, end, kept), pointOnLineBoxes(boxes, near.side, near.offset));
      } else {
        arrow = stored(withAttachment(arrow, end, undefined), p);
      }
    }
    this.#set({ handleDrag: { ...drag, arrow, precise: drag.precise || modifiers.precise } });
  }

  #original(ws: string, id: string): ArrowElement | null {
    const e = this.host.document(ws).elements.find((x) => x.id === id);
    return e?.type === 'arrow' ? e : null;
  }

  async finishHandleDrag(): Promise<void> {
    const drag = this.#interaction.handleDrag;
    this.#set({ handleDrag: null });
    const ws = this.host.workspaceId();
    if (!drag || !ws || !this.host.ready(ws) || drag.arrow === this.#original(ws, drag.arrowId)) return;
    const document = this.host.document(ws);
    const arrow = attachArrow(this.geometry(document), drag.arrow, drag.precise);
    await this.host.save(ws, { ...document, elements: document.elements.map((e) => (e.id === arrow.id ? arrow : e)) });
  }

  cancelHandleDrag(): void {
    if (this.#interaction.handleDrag) this.#set({ handleDrag: null });
  }

  // ---- the toolbar

  #selected(ws: string): ArrowElement | null {
    const id = this.host.state.snapshot.selectedElementId;
    return id === null ? null : this.#original(ws, id);
  }

  async #change(make: (arrow: ArrowElement, geometry: ArrowGeometry) => ArrowElement | null): Promise<void> {
    const ws = this.host.workspaceId();
    if (!ws || !this.host.ready(ws)) return;
    const arrow = this.#selected(ws);
    if (!arrow) return;
    const document = this.host.document(ws);
    const next = make(arrow, this.geometry(document));
    if (!next || next === arrow) return;
    await this.host.save(ws, { ...document, elements: document.elements.map((e) => (e.id === arrow.id ? next : e)) });
  }

  setArrowStroke(colour: string): Promise<void> {
    return this.#change((a) => ({ ...a, stroke: colour }));
  }

  setArrowWidth(n: number): Promise<void> {
    return this.#change((a) => ({ ...a, strokeWidth: clampArrowWidth(n) }));
  }

  setArrowHeadMode(mode: HeadMode): Promise<void> {
    return this.#change((a) => ({ ...a, headMode: mode }));
  }

  setArrowLineStyle(style: LineStyle): Promise<void> {
    return this.#change((a) => ({ ...a, lineStyle: style }));
  }

  setArrowTextOutline(on: boolean): Promise<void> {
    return this.#change((a) => {
      const { showTextOutline: _old, ...rest } = a;
      return on ? { ...rest, showTextOutline: true } : (rest as ArrowElement);
    });
  }

  addArrowControlPoint(): Promise<void> {
    return this.#change((a, g) => {
      const start = g.resolveEnd(a, 'start');
      const end = g.resolveEnd(a, 'end');
      const cps = addControlPoint(a, start, end);
      return cps ? { ...a, controlPoints: cps, startX: start.x, startY: start.y, endX: end.x, endY: end.y } : null;
    });
  }

  removeArrowControlPoint(): Promise<void> {
    return this.#change((a) => {
      const cps = removeControlPoint(a);
      return cps ? { ...a, controlPoints: cps } : null;
    });
  }
}
