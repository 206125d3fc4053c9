// Panels far outside the view hide their content, which keeps a canvas of many panels light.
import { SvelteSet } from 'svelte/reactivity';

export const PANEL_VISIBILITY_MARGIN = '420px';

export class PanelVisibility {
  /** The ids of the panels out of sight. */
  readonly hidden = new SvelteSet<string>();
  #observer: IntersectionObserver | null = null;

  /** Starts watching inside the viewport; pages without the observer show every panel. */
  observe(root: HTMLElement): void {
    if (typeof IntersectionObserver !== 'function') return;
    this.#observer = new IntersectionObserver(
      (entries) => {
        // Nothing changes while a zoom is live: the panels would flicker in and out.
        if (root.dataset.zooming) return;
        for (const entry of entries) {
          const id = (entry.target as HTMLElement).dataset.panelId;
          if (!id) continue;
          if (entry.isIntersecting) this.hidden.delete(id);
          else this.hidden.add(id);
        }
      },
      { root, rootMargin: PANEL_VISIBILITY_MARGIN },
    );
  }

  /** A Svelte action for a panel's slot, which carries `data-panel-id`. */
  readonly track = (node: HTMLElement) => {
    this.#observer?.observe(node);
    return { destroy: () => this.#observer?.unobserve(node) };
  };

  disconnect(): void {
    this.#observer?.disconnect();
  }
}
