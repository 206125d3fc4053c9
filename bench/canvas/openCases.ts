// The open benchmark's workspaces, the
// moment a canvas counts as interactive, and the figures.
import { generate, type GeneratedWorkspace } from './workspaces.ts';

export const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const ms = (n: number) => `${n.toFixed(0)} ms`;

// Finds, inside the page, a panel header within the viewport of a ready canvas.
export const PANEL_IN_VIEW = `(() => {
  const view = document.querySelector('.viewport.ready');
  if (!view) return null;
  const v = view.getBoundingClientRect();
  for (const handle of view.querySelectorAll('section[data-panel-id] [data-drag-handle]')) {
    const r = handle.getBoundingClientRect();
    if (r.left >= v.left && r.right <= v.right && r.top >= v.top && r.bottom <= v.bottom && r.width > 0) {
      return { x: r.left + 40, y: r.top + r.height / 2, id: handle.closest('section').dataset.panelId };
    }
  }
  return null;
})()`;

// The press lands on the panel's header or on what lies over it (an arrow, say): either way
// the toolbar's status names the selection.
export const SELECTED_STATUS = `/ selected$/.test(document.querySelector('[role="toolbar"][aria-label="Canvas tools"] .status')?.textContent ?? '')`;

export const small = generate(10, 0);
export const cases: { name: string; subject: GeneratedWorkspace; goal: number }[] = [
  { name: 'Big', subject: generate(200, 2_000), goal: 2 },
  { name: 'Huge', subject: generate(200, 20_000, { arrowEvery: 10 }), goal: 3 },
];

export function resultLine(name: string, subject: GeneratedWorkspace, goal: number, times: Record<string, number[]>, first?: Record<string, number>): string {
  const ratio = median(times[name]) / median(times.Small);
  const firsts = first ? `; first open of each in the page (not counted): ${ms(first[name])} and ${ms(first.Small)}` : '';
  return (
    `${name} (${subject.document.placements.length} panels, ${subject.document.elements.length.toLocaleString('en')} elements): open to interactive canvas median ${ms(median(times[name]))} [${times[name].map(ms).join(', ')}]; ` +
    `10 panels ${ms(median(times.Small))} [${times.Small.map(ms).join(', ')}]; ratio ${ratio.toFixed(2)} (goal ≤ ${goal}${goal === 2 ? ' and under 1 s' : ''})${firsts}`
  );
}
