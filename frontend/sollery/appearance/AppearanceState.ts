import { SectionState } from '../../lib/state/index.ts';
import type { AppearanceSettings, AppearanceStore, Theme } from './AppearanceStore.ts';
import { DEFAULT_APPEARANCE } from './AppearanceStore.ts';

export interface AppearanceSnapshot extends AppearanceSettings {
  error: string | null;
}

export const APPEARANCE_FAILED = 'Appearance settings could not be applied.';

export class AppearanceState extends SectionState<AppearanceSnapshot> {
  readonly #store: Pick<AppearanceStore, 'load' | 'save'>;
  #saveNumber = 0;

  constructor(store: Pick<AppearanceStore, 'load' | 'save'>) {
    super({ ...store.load(), error: null });
    this.#store = store;
  }

  override enter(): void {
    void this.#save(this.snapshot);
  }

  setTheme(theme: Theme): void {
    this.#change({ theme });
  }

  setScale(scale: number): void {
    this.#change({ scale });
  }

  setTextScale(textScale: number): void {
    this.#change({ textScale });
  }

  reset(): void {
    this.#change(DEFAULT_APPEARANCE);
  }

  #change(patch: Partial<AppearanceSettings>): void {
    const current = this.snapshot;
    const next = { ...current, ...patch, error: null };
    if (next.scale === current.scale && next.textScale === current.textScale && next.theme === current.theme) return;
    this.publish(next);
    void this.#save(next);
  }

  async #save(settings: AppearanceSettings): Promise<void> {
    this.#saveNumber += 1;
    const number = this.#saveNumber;
    try {
      await this.#store.save({ scale: settings.scale, textScale: settings.textScale, theme: settings.theme });
    } catch {
      // Only the latest save may speak; the chosen values stay shown.
      if (number === this.#saveNumber) this.publish({ ...this.snapshot, error: APPEARANCE_FAILED });
    }
  }
}
