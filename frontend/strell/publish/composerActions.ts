// What the composer does with the user's input: files chosen or pasted go to the draft and
// get measured, an emoji goes in at the caret, and a submit waits for the measuring.
import type { FeedState } from '../FeedState.ts';
import type { StrellQuote } from '../posts.ts';
import { is_audio_file, pasted_files } from './composerFacts.ts';
import { measure_dimensions } from './measure.ts';

type Measure = (file: File) => Promise<{ width: number; height: number } | null>;

export class ComposerActions {
  readonly #feed: FeedState;
  readonly #measure: Measure;
  readonly #now: () => number;
  #pending: Promise<unknown> = Promise.resolve();

  constructor(feed: FeedState, measure: Measure = measure_dimensions, now: () => number = Date.now) {
    this.#feed = feed;
    this.#measure = measure;
    this.#now = now;
  }

  attach(files: readonly File[], audioOnly: boolean): number {
    const added = audioOnly ? this.#feed.addAudioAttachments(files) : this.#feed.addAttachments(files);
    if (added > 0) this.#measureAll(files.filter((f) => !is_audio_file(f)));
    return added;
  }

  #measureAll(files: readonly File[]): void {
    const work = Promise.all(
      files.map(async (file) => {
        const size = await this.#measure(file).catch(() => null);
        if (size) this.#feed.setDraftAttachmentDimensions(file, size.width, size.height);
      }),
    );
    this.#pending = Promise.all([this.#pending, work]);
  }

  /** Takes the files of a paste; true when there were any, so no text is pasted with them. */
  paste(data: Pick<DataTransfer, 'items' | 'files'> | null): boolean {
    if (!data) return false;
    let files: File[] = [];
    for (const item of Array.from(data.items ?? [])) {
      if (item.kind !== 'file') continue;
      const file = item.getAsFile();
      if (file) files.push(file);
    }
    if (files.length === 0) files = Array.from(data.files ?? []);
    if (files.length === 0) return false;
    this.attach(pasted_files(files, this.#now()), false);
    return true;
  }

  /** The text with the emoji over the selection, and where the caret goes. */
  insertEmoji(text: string, start: number, end: number, emoji: string): { text: string; caret: number } {
    const from = Math.max(0, Math.min(start, text.length));
    const to = Math.max(from, Math.min(end, text.length));
    const next = text.slice(0, from) + emoji + text.slice(to);
    this.#feed.setDraft(next);
    return { text: this.#feed.snapshot.draft, caret: Math.min(from + emoji.length, this.#feed.snapshot.draft.length) };
  }

  async submit(quote: StrellQuote | null): Promise<boolean> {
    await this.#pending;
    return this.#feed.publishPost(quote);
  }
}
