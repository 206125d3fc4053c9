import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

// The floors of the front end, so that arrows run one way: `lib/` (pure helpers) under `ui/`
// (shared widgets) under the areas, side by side, under `app/`, the composition root that
// alone knows every area and that only the entry point loads.

const FRONTEND = resolve(import.meta.dirname);
const REPO = resolve(FRONTEND, '..');
const SCANNED = ['frontend', 'tests', 'bench'];
/** Shared test support: fakes and records any spec may use. */
const SUPPORT = 'testing';

type Floor = 'lib' | 'ui' | 'area' | 'app' | 'entry' | 'support' | 'outside';

function floorOf(repoPath: string): Floor {
  const parts = repoPath.split('/');
  if (parts[0] !== 'frontend') return 'outside';
  if (parts.length === 2) return parts[1] === 'main.ts' ? 'entry' : 'outside';
  if (parts[1] === 'lib' || parts[1] === 'ui' || parts[1] === 'app') return parts[1];
  if (parts[1] === SUPPORT) return 'support';
  return 'area';
}

const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])(\.{1,2}\/[^'"]+)\1/g;

/** The relative modules a source file loads: static, type-only, re-exported and dynamic. */
function importedPaths(source: string): string[] {
  return [...source.matchAll(SPECIFIER)].map((match) => match[2]);
}

/** Why an import from `from` to `to` (repository paths) breaks the floors, or null. */
function crossing(from: string, to: string): string | null {
  const source = floorOf(from);
  const target = floorOf(to);
  if (target === 'app' && source !== 'app' && source !== 'entry') return 'only the entry point loads app/';
  if (source === 'lib' && (target === 'ui' || target === 'area')) return `lib/ imports no ${target === 'ui' ? 'ui/' : 'area'}`;
  if (source === 'ui' && target === 'area') return 'ui/ imports no area';
  return null;
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'dist' ? [] : sourceFiles(path);
    return /\.(ts|svelte)$/.test(entry.name) ? [path] : [];
  });
}

const toRepo = (path: string) => relative(REPO, path).split(sep).join('/');

describe('the front end floors', () => {
  it.each([
    ['static import', "import { a } from '../app/frame/x.ts';"],
    ['type-only import', "import type { A } from '../../app/x.ts';"],
    ['side-effect import', "import '../app/app.css';"],
    ['re-export', "export { a } from '../app/x.ts';"],
    ['dynamic import', "const m = await import('../app/x.svelte');"],
    ['type query', "type C = typeof import('../app/x.svelte').default;"],
  ])('sees a %s', (_kind, line) => {
    expect(importedPaths(line)).toHaveLength(1);
  });

  it.each([
    ['frontend/pelta/PeltaController.ts', 'frontend/app/frame/areaControllers.ts', 'only the entry point loads app/'],
    ['frontend/ui/Spinner.svelte', 'frontend/app/app.css', 'only the entry point loads app/'],
    ['tests/e2e/harness.ts', 'frontend/app/app.css', 'only the entry point loads app/'],
    ['frontend/lib/transport/browser.ts', 'frontend/ui/Spinner.svelte', 'lib/ imports no ui/'],
    ['frontend/lib/media/download.ts', 'frontend/dovrin/records.ts', 'lib/ imports no area'],
    ['frontend/ui/contextMenu/ContextMenu.svelte', 'frontend/pelta/views/x.ts', 'ui/ imports no area'],
    ['frontend/main.ts', 'frontend/app/frame/AppFrame.svelte', null],
    ['frontend/app/frame/AppFrame.svelte', 'frontend/pelta/views/PeltaArea.svelte', null],
    ['frontend/pelta/views/PeltaArea.svelte', 'frontend/ui/Spinner.svelte', null],
    ['frontend/ui/media/VideoPlayer.svelte', 'frontend/lib/media/download.ts', null],
  ])('%s → %s: %s', (from, to, reason) => {
    expect(crossing(from, to)).toBe(reason);
  });

  it('every import in the repository keeps to them', () => {
    const broken: string[] = [];
    for (const file of SCANNED.flatMap((folder) => sourceFiles(join(REPO, folder)))) {
      for (const specifier of importedPaths(readFileSync(file, 'utf8'))) {
        const from = toRepo(file);
        const to = toRepo(resolve(dirname(file), specifier));
        const reason = crossing(from, to);
        if (reason) broken.push(`${from} → ${to}: ${reason}`);
      }
    }
    expect(broken).toEqual([]);
  });
});
