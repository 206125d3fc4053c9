import { SvelteSet } from 'svelte/reactivity';
import { logText } from './activityLog.ts';
import { applyTemplate, cardInput, emptyForm, formOf, type CardForm } from './cardEditor.ts';
import type { TamselController } from './TamselController.ts';
import { defaultSnapshot } from './TamselState.ts';
import type { TamselCard, TamselSnapshot } from './types.ts';
import type { LearningPulseOutcome } from './wordgarth/record.ts';

export const SEARCH_DEBOUNCE_MS = 280;
export const COPIED_MS = 1_800;
export const SEARCH_LIMIT = 64;

export type Tool = 'wordgarth' | 'almeric';
export type Tab = 'wordgarth' | 'train' | 'dictionary' | 'add' | 'edit' | 'progress' | 'activity';

export interface PendingDelete {
  ids: string[];
  label: string;
}

export interface Clipboard {
  writeText(text: string): Promise<void>;
}

/** The label a delete confirmation names: the word with its article, or the count. */
export function deleteLabel(cards: TamselCard[]): string {
  if (cards.length === 1) {
    const [card] = cards;
    return card.article ? `${card.article} ${card.german}` : card.german;
  }
  return `${cards.length} selected cards`;
}

/**
 * What the Tamsel views keep between renders: the chosen tool and tab, the dictionary's
 * search and selection, the card editor and the dialogs. Rebuilt with the area.
 */
export class TamselView {
  readonly controller: TamselController;
  snapshot = $state.raw<TamselSnapshot>(defaultSnapshot());
  tool = $state<Tool>('wordgarth');
  tab = $state<Tab>('wordgarth');
  editing = $state.raw<TamselCard | null>(null);
  revealedId = $state<string | null>(null);
  pendingDelete = $state.raw<PendingDelete | null>(null);
  searchText = $state('');
  themeFilter = $state('');
  /** Per-identifier reactivity: a toggle re-renders its own row, not the whole list. */
  readonly selection = new SvelteSet<string>();
  form = $state<CardForm>(emptyForm());
  templateLine = $state('');
  formError = $state<string | null>(null);
  copying = $state(false);
  copied = $state(false);
  lastReaction = $state<'forgot' | 'remember' | null>(null);
  reactions = $state(0);
  /** The learning pulse whose reward sequence is open. */
  reward = $state.raw<LearningPulseOutcome | null>(null);
  #searchTimer: ReturnType<typeof setTimeout> | null = null;
  #copiedTimer: ReturnType<typeof setTimeout> | null = null;
  readonly #clipboard: () => Clipboard | undefined;

  constructor(controller: TamselController, clipboard: () => Clipboard | undefined = () => globalThis.navigator?.clipboard) {
    this.controller = controller;
    this.#clipboard = clipboard;
  }

  get state() {
    return this.controller.state;
  }

  /** Follows the state's snapshots; returns the function that stops. */
  connect(): () => void {
    const off = this.controller.manager.subscribe((s) => {
      this.snapshot = s ?? this.controller.state.snapshot;
    });
    return () => {
      off();
      this.dispose();
    };
  }

  dispose(): void {
    this.#cancelSearch();
    if (this.#copiedTimer) clearTimeout(this.#copiedTimer);
    this.#copiedTimer = null;
    this.copied = false;
  }

  #cancelSearch(): void {
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = null;
  }

  selectTool(tool: Tool): void {
    this.tool = tool;
    if (tool === 'almeric') void this.state.refreshAlmeric(false);
  }

  selectTab(tab: Tab): void {
    // A search typed into the closing Dictionary is dropped with it.
    if (tab !== 'dictionary') this.#cancelSearch();
    this.editing = null;
    this.tab = tab;
    const s = this.snapshot;
    if (tab === 'dictionary' && !s.cardsLoaded && !s.cardsLoading) void this.state.searchCards('', '');
  }

  // Train.

  get revealed(): boolean {
    const card = this.snapshot.train.card;
    return card !== null && this.revealedId === card.id;
  }

  reveal(): void {
    this.revealedId = this.snapshot.train.card?.id ?? null;
  }

  async grade(action: 'forgot' | 'remember'): Promise<void> {
    const card = this.snapshot.train.card;
    if (!card) return;
    const outcome = await this.state.grade(card.id, action);
    if (!outcome.changed) return;
    this.revealedId = null;
    this.lastReaction = action;
    this.reactions += 1;
    if (outcome.reward) this.reward = outcome.reward;
  }

  closeReward(): void {
    this.reward = null;
  }

  checkAgain(): void {
    void this.state.refresh(true);
  }

  // Dictionary.

  typeSearch(text: string): void {
    this.searchText = text.slice(0, SEARCH_LIMIT);
    if (this.#searchTimer) clearTimeout(this.#searchTimer);
    this.#searchTimer = setTimeout(() => {
      this.#searchTimer = null;
      void this.state.searchCards(this.searchText, this.themeFilter);
    }, SEARCH_DEBOUNCE_MS);
  }

  chooseTheme(theme: string): void {
    this.themeFilter = theme;
    void this.state.searchCards(this.searchText, theme);
  }

  refreshDictionary(): void {
    void this.state.searchCards(this.searchText, this.themeFilter, true);
  }

  /** The selection, kept to cards still listed. */
  get selected(): string[] {
    if (this.selection.size === 0) return [];
    const present = new Set(this.snapshot.cards.map((c) => c.id));
    return [...this.selection].filter((id) => present.has(id));
  }

  isSelected(id: string): boolean {
    return this.selection.has(id);
  }

  toggleSelect(id: string): void {
    if (this.selection.has(id)) {
      this.selection.delete(id);
      return;
    }
    // Identifiers of cards no longer listed leave the selection first.
    const present = new Set(this.snapshot.cards.map((c) => c.id));
    for (const old of [...this.selection]) if (!present.has(old)) this.selection.delete(old);
    this.selection.add(id);
  }

  clearSelection(): void {
    this.selection.clear();
  }

  askDelete(ids: string[]): void {
    const byId = new Map(this.snapshot.cards.map((c) => [c.id, c]));
    const cards = ids.map((id) => byId.get(id)).filter((c): c is TamselCard => c !== undefined);
    if (cards.length === 0) return;
    this.pendingDelete = { ids: cards.map((c) => c.id), label: deleteLabel(cards) };
  }

  closeDelete(): void {
    this.pendingDelete = null;
  }

  async confirmDelete(): Promise<void> {
    const pending = this.pendingDelete;
    if (!pending || this.snapshot.busy !== null) return;
    const ok =
      pending.ids.length === 1 ? await this.state.deleteCard(pending.ids[0]) : await this.state.deleteCards(pending.ids);
    if (!ok) return;
    if (this.pendingDelete === pending) this.pendingDelete = null;
    for (const id of pending.ids) this.selection.delete(id);
  }

  // Add and Edit.

  edit(card: TamselCard): void {
    this.editing = card;
    this.form = formOf(card);
    this.formError = null;
    this.tab = 'edit';
  }

  cancelEdit(): void {
    this.editing = null;
    this.tab = 'dictionary';
  }

  useTemplate(): void {
    const result = applyTemplate(this.templateLine, this.form, this.snapshot.themes);
    if (typeof result === 'string') {
      this.formError = result;
      return;
    }
    this.form = result;
    this.formError = null;
  }

  async submitCard(): Promise<void> {
    if (this.snapshot.busy !== null) return;
    const input = cardInput(this.form);
    if (typeof input === 'string') {
      this.formError = input;
      return;
    }
    this.formError = null;
    const editing = this.editing;
    if (editing) {
      if (await this.state.updateCard(editing.id, input)) {
        this.editing = null;
        this.tab = 'dictionary';
      }
    } else if (await this.state.createCard(input)) {
      this.form = emptyForm();
      this.templateLine = '';
      this.tab = 'train';
    }
  }

  addWord(): void {
    this.selectTab('add');
  }

  // Activity.

  async copyLog(): Promise<void> {
    const logs = this.snapshot.logs;
    if (this.copying || logs.length === 0) return;
    this.copying = true;
    try {
      const clipboard = this.#clipboard();
      if (!clipboard) return;
      await clipboard.writeText(logText(logs));
      this.copied = true;
      if (this.#copiedTimer) clearTimeout(this.#copiedTimer);
      this.#copiedTimer = setTimeout(() => {
        this.copied = false;
        this.#copiedTimer = null;
      }, COPIED_MS);
    } catch {
      // A refused clipboard leaves the button as it was; the log itself is unchanged.
    } finally {
      this.copying = false;
    }
  }
}
