// Page-side part of the first-open benchmark, the same in Chromium and in the desktop's web
// view. Handed to the page as a function (playwright's evaluate, WebDriver's async script),
// so it closes over nothing.

export interface Opening {
  /** Click to the area's own views in the document, laid out. */
  laidOutMs: number;
  /** Click to the first task after that layout: a rendering update due then, which paints the
   * views on the page's thread, runs before it. */
  nextTaskMs: number;
  /** Click to the first animation frame that shows them. */
  frameMs: number;
}

export interface OpenRound {
  area: string;
  first: Opening;
  second: Opening;
}

/** What the page is asked to open: a header control by its selector, and what shows it. */
export interface Target {
  area: string;
  control: string;
  /** A selector that matches only once the opened view is in the document. */
  shows: string;
  /** A dialog that Escape closes to go back, instead of the feed's tab. */
  closes?: string;
}

// The header's controls of each area, and a mark of its own views (not the loading stand-in).
const COMPOSER = '[role=dialog][aria-labelledby="post-composer-title"]';
const shownArea = 'main .area:not([hidden]) > :not(.placeholder)';
export const TARGETS: Target[] = [
  { area: 'Dovrin', control: 'label[for=quorlen-section-dovrin]', shows: shownArea },
  { area: 'Fennick', control: 'label[for=quorlen-section-fennick]', shows: shownArea },
  { area: 'Tamsel', control: 'label[for=quorlen-section-tamsel]', shows: shownArea },
  { area: 'Sarnet', control: 'label[for=quorlen-communication-sarnet]', shows: shownArea },
  { area: 'Pelta', control: 'label[for=quorlen-communication-pelta]', shows: shownArea },
  { area: 'Selfa', control: 'header .account-button:not(.settings)', shows: shownArea },
  { area: 'Sollery', control: 'header button[aria-label="Open application settings"]', shows: shownArea },
  // The composer is opened from the feed and closed again with Escape.
  { area: 'Post composer', control: 'button[aria-label="Create a post"]', shows: `${COMPOSER} textarea`, closes: COMPOSER },
];
export const HOME = 'label[for=quorlen-section-strell]';

/**
 * Opens each target twice (first, back to the feed, second, back to the feed) and times both
 * opens. Runs in the page.
 */
export async function measureOpens(targets: Target[], home: string): Promise<OpenRound[] | string> {
  const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
  const macrotask = () =>
    new Promise<void>((done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    });
  const pick = (selector: string) => document.querySelector<HTMLElement>(selector);
  async function open(target: Target): Promise<Opening | string> {
    const control = pick(target.control);
    if (!control) return `no control ${target.control}`;
    await frame();
    await frame();
    const start = performance.now();
    control.click();
    let laidOut = 0;
    while (performance.now() - start < 10_000) {
      if (pick(target.shows)) {
        void document.body.offsetHeight;
        laidOut = performance.now();
        break;
      }
      await macrotask();
    }
    if (laidOut === 0) return `${target.area} did not show`;
    let nextTask = 0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => (nextTask = performance.now());
    channel.port2.postMessage(null);
    const painted = await frame();
    while (nextTask === 0) await macrotask();
    return { laidOutMs: laidOut - start, nextTaskMs: nextTask - start, frameMs: painted - start };
  }
  async function leave(target: Target): Promise<string | null> {
    if (target.closes) {
      pick(target.closes)?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      const start = performance.now();
      while (pick(target.closes)) {
        if (performance.now() - start > 5_000) return 'the composer did not close';
        await frame();
      }
      return null;
    }
    pick(home)?.click();
    await frame();
    await frame();
    return null;
  }
  const rounds: OpenRound[] = [];
  for (const target of targets) {
    const first = await open(target);
    if (typeof first === 'string') return first;
    const left = await leave(target);
    if (left) return left;
    const second = await open(target);
    if (typeof second === 'string') return second;
    const leftAgain = await leave(target);
    if (leftAgain) return leftAgain;
    rounds.push({ area: target.area, first, second });
  }
  return rounds;
}

/**
 * Resolves once the page has fetched nothing new for `quietMs`: the idle fetches of the areas'
 * code are done. Counts the resources the page fetched and the style sheets and preloads the
 * code loader added, whichever the engine reports. Runs in the page.
 */
export async function settled(quietMs: number, atLeastMs: number): Promise<number> {
  const count = () => performance.getEntriesByType('resource').length + document.querySelectorAll('link').length;
  const started = performance.now();
  let last = count();
  let since = performance.now();
  for (;;) {
    await new Promise((done) => setTimeout(done, 100));
    const now = count();
    if (now !== last) {
      last = now;
      since = performance.now();
    }
    if (performance.now() - since >= quietMs && performance.now() - started >= atLeastMs) return now;
  }
}

export function summary(label: string, runs: OpenRound[][]): string {
  const median = (values: number[]) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const lines = [`${label}: median of ${runs.length} warm start(s), ms (first open / second open; difference)`];
  const areas = runs[0].map((round) => round.area);
  for (const area of areas) {
    const of = runs.map((run) => run.find((round) => round.area === area)!);
    const f = median(of.map((r) => r.first.laidOutMs));
    const s = median(of.map((r) => r.second.laidOutMs));
    const ft = median(of.map((r) => r.first.nextTaskMs));
    const st = median(of.map((r) => r.second.nextTaskMs));
    const ff = median(of.map((r) => r.first.frameMs));
    const sf = median(of.map((r) => r.second.frameMs));
    const pair = (first: number, second: number) =>
      `${first.toFixed(1).padStart(6)} / ${second.toFixed(1).padStart(6)} (${(first - second).toFixed(1).padStart(6)})`;
    lines.push(`  ${area.padEnd(14)} laid out ${pair(f, s)}   next task ${pair(ft, st)}   to its frame ${pair(ff, sf)}`);
  }
  return lines.join('\n');
}

/** The page-side call as script text, free of anything the TypeScript loader adds around functions. */
export function pageCall(fn: (...args: never[]) => unknown, ...args: unknown[]): string {
  const list = args.map((arg) => JSON.stringify(arg)).join(', ');
  return `(() => { var __name = (f) => f; return (${fn.toString()})(${list}); })()`;
}
