// The sign-in seed card's own state. The seed lives only here, while it is shown: never in a
// snapshot, a store, local storage or a log.
import { failureText } from '../lib/failureText.ts';

export const SEED_NOT_ISSUED = 'The sign-in seed could not be issued.';
export const SEED_NOT_COPIED = 'The seed could not be copied. Select it manually.';

export interface SeedClipboard {
  /** The system clipboard's text writer, when the page has one. */
  writeText?: (text: string) => Promise<void>;
  /** Copies through a hidden, selected text area and the page's copy command. */
  copyBySelection(text: string): boolean;
}

export function browserClipboard(): SeedClipboard {
  return {
    writeText: typeof navigator !== 'undefined' && navigator.clipboard ? (text) => navigator.clipboard.writeText(text) : undefined,
    copyBySelection(text) {
      const area = document.createElement('textarea');
      area.value = text;
      area.readOnly = true;
      area.setAttribute('aria-hidden', 'true');
      area.style.cssText = 'position: fixed; top: 0; left: 0; opacity: 0; pointer-events: none';
      document.body.append(area);
      try {
        area.select();
        return document.execCommand('copy');
      } finally {
        area.remove();
      }
    },
  };
}

export class SeedCard {
  #seed = $state<string | null>(null);
  #issuing = $state(false);
  #copied = $state(false);
  #issuedHere = $state(false);
  #error = $state<string | null>(null);
  readonly #issue: () => Promise<string>;
  readonly #clipboard: SeedClipboard;
  readonly #issuedBefore: () => boolean;

  constructor(issue: () => Promise<string>, issuedBefore: () => boolean, clipboard: SeedClipboard = browserClipboard()) {
    this.#issue = issue;
    this.#issuedBefore = issuedBefore;
    this.#clipboard = clipboard;
  }

  get seed(): string | null {
    return this.#seed;
  }
  get issuing(): boolean {
    return this.#issuing;
  }
  get copied(): boolean {
    return this.#copied;
  }
  get issued(): boolean {
    return this.#issuedHere || this.#issuedBefore();
  }
  get error(): string | null {
    return this.#error;
  }

  async show(): Promise<void> {
    if (this.#issuing || this.#seed !== null || this.issued) return;
    this.#issuing = true;
    this.#error = null;
    this.#copied = false;
    try {
      this.#seed = await this.#issue();
      this.#issuedHere = true;
    } catch (failure) {
      const text = failureText(failure, SEED_NOT_ISSUED, 'message');
      this.#error = text;
      if (text.includes('already been issued')) this.#issuedHere = true;
    } finally {
      this.#issuing = false;
    }
  }

  async copy(): Promise<void> {
    const seed = this.#seed;
    if (seed === null) return;
    try {
      if (this.#clipboard.writeText) await this.#clipboard.writeText(seed);
      else if (!this.#clipboard.copyBySelection(seed)) throw new Error('copy refused');
      this.#copied = true;
      this.#error = null;
    } catch {
      this.#copied = false;
      this.#error = SEED_NOT_COPIED;
    }
  }

  hide(): void {
    this.#seed = null;
    this.#copied = false;
  }
}
