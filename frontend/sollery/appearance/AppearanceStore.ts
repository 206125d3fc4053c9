import { isDesktopShell } from '../../lib/transport/shell.ts';

export type Theme = 'light' | 'dark';

export interface AppearanceSettings {
  scale: number;
  textScale: number;
  theme: Theme;
}

export const APPEARANCE_KEY = 'quorlen.appearance.v1';
export const LEGACY_APPEARANCE_KEY = 'tessavine.appearance.v1';
export const SCALES: readonly number[] = [1, 1.1, 1.2, 1.3, 1.4];
export const DEFAULT_APPEARANCE: Readonly<AppearanceSettings> = Object.freeze({ scale: 1, textScale: 1, theme: 'light' });
export const TEXT_LAYOUT_EVENT = 'quorlen:text-layout-changed';

/** Clamped to 0.9–1.5 and rounded to a step of 0.05; multiplying by 20 avoids the drift of dividing by 0.05. */
export function normalizeTextScale(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  const clamped = Math.min(1.5, Math.max(0.9, value));
  return Math.round(clamped * 20) / 20;
}

function isValid(value: unknown): value is { scale: number; textScale: unknown; theme: Theme } {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as { scale?: unknown; theme?: unknown };
  return (record.theme === 'light' || record.theme === 'dark') && SCALES.includes(record.scale as number);
}

export interface AppearancePage {
  storage(): Storage | undefined;
  root(): HTMLElement;
  themeMeta(): HTMLMetaElement | null;
  nextFrame(callback: () => void): void;
  dispatch(event: Event): void;
  /**
   * The desktop shell's page zoom, or null in a browser. WebKit leaves rem and viewport
   * units unzoomed inside CSS-zoomed content, so there the view's own zoom scales the page.
   */
  pageZoom?(): ((level: number) => Promise<void>) | null;
}

export function browserPage(): AppearancePage {
  return {
    storage: () => globalThis.localStorage,
    root: () => document.documentElement,
    themeMeta: () => document.querySelector<HTMLMetaElement>('meta[name="theme-color"]'),
    nextFrame: (callback) =>
      typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => callback()) : callback(),
    dispatch: (event) => window.dispatchEvent(event),
    pageZoom: () => {
      if (!isDesktopShell()) return null;
      const shellWindow = window.__QUORLEN__?.window;
      return typeof shellWindow?.setPageZoom === 'function' ? (level) => shellWindow.setPageZoom(level) : null;
    },
  };
}

/** Keeps the appearance in this machine's local storage and applies it to the document root. */
export class AppearanceStore {
  readonly #page: AppearancePage;

  constructor(page: AppearancePage = browserPage()) {
    this.#page = page;
  }

  load(): AppearanceSettings {
    try {
      const storage = this.#page.storage();
      if (!storage) return { ...DEFAULT_APPEARANCE };
      let text = storage.getItem(APPEARANCE_KEY);
      const legacy = text === null;
      if (legacy) text = storage.getItem(LEGACY_APPEARANCE_KEY);
      const value: unknown = text === null ? null : JSON.parse(text);
      if (!isValid(value)) return { ...DEFAULT_APPEARANCE };
      if (legacy && text !== null) {
        storage.setItem(APPEARANCE_KEY, text);
        storage.removeItem(LEGACY_APPEARANCE_KEY);
      }
      return { scale: value.scale, textScale: normalizeTextScale(value.textScale), theme: value.theme };
    } catch {
      return { ...DEFAULT_APPEARANCE };
    }
  }

  async save(settings: AppearanceSettings): Promise<void> {
    const root = this.#page.root();
    root.setAttribute('data-theme', settings.theme);
    this.#page.themeMeta()?.setAttribute('content', settings.theme === 'dark' ? '#111815' : '#1d2825');
    root.style.setProperty('--app-scale', String(settings.scale));
    const zoom = this.#page.pageZoom?.() ?? null;
    root.setAttribute('data-scale-mode', zoom ? await this.#zoomPage(zoom, settings.scale) : 'css');
    this.#page.nextFrame(() =>
      this.#page.dispatch(new CustomEvent(TEXT_LAYOUT_EVENT, { detail: { elementId: '*' } })),
    );
    root.style.setProperty('--text-scale', String(settings.textScale));
    let storage: Storage | undefined;
    try {
      storage = this.#page.storage();
    } catch {
      // Without usable local storage the settings hold for this page only.
      return;
    }
    storage?.setItem(
      APPEARANCE_KEY,
      JSON.stringify({ scale: settings.scale, textScale: settings.textScale, theme: settings.theme }),
    );
  }

  /**
   * Scales the page by the shell's zoom ("page"); where the shell refuses, by the style
   * sheet's zoom ("css"), after asking the shell to undo its own so that the two never
   * multiply.
   */
  async #zoomPage(zoom: (level: number) => Promise<void>, scale: number): Promise<'page' | 'css'> {
    try {
      await zoom(scale);
      return 'page';
    } catch (failure) {
      console.error('The window could not zoom the page; the page scales itself.', failure);
      await zoom(1).catch(() => {});
      return 'css';
    }
  }
}
