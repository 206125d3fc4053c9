// Raw and brotli size of every file of the built front end (frontend/dist), compressed as
// the desktop client embeds them (brotli at its highest quality, default window), and the
// script the page fetches before anything is dynamically imported.
//   npm run build && npx tsx bench/chunks/sizes.ts [dist folder]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = resolve(process.argv[2] ?? join(import.meta.dirname, '../../frontend/dist'));

function files(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

function brotli(bytes: Buffer): number {
  return brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
  }).length;
}

const rows = files(dist).map((path) => {
  const bytes = readFileSync(path);
  return { key: '/' + relative(dist, path), raw: bytes.length, brotli: brotli(bytes) };
});
rows.sort((a, b) => b.brotli - a.brotli);

// What the page loads before any dynamic import: the entry script and the scripts it
// names statically (module preloads and imports of the entry chunk, followed through).
const page = readFileSync(join(dist, 'index.html'), 'utf8');
const byKey = new Map(rows.map((row) => [row.key, row]));
const initial = new Set<string>();
const pending = [...page.matchAll(/(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
while (pending.length > 0) {
  const key = pending.pop()!;
  if (initial.has(key) || !byKey.has(key)) continue;
  initial.add(key);
  const text = readFileSync(join(dist, key), 'utf8');
  // Static imports only: `import … from "./x.js"` and `import "./x.js"` at module level.
  for (const m of text.matchAll(/(?:^|[;\n}])\s*import\s*(?:[^'"();]*?from\s*)?["']\.\/([^"']+\.js)["']/g)) {
    pending.push('/assets/' + m[1]);
  }
}

const kb = (n: number) => (n / 1000).toFixed(1).padStart(9);
console.log(`${'file'.padEnd(52)} ${'raw KB'.padStart(9)} ${'brotli KB'.padStart(9)}`);
for (const row of rows) {
  console.log(`${(row.key + (initial.has(row.key) ? ' *' : '')).padEnd(52)} ${kb(row.raw)} ${kb(row.brotli)}`);
}
const sum = (list: typeof rows) => list.reduce((total, row) => total + row.brotli, 0);
const scripts = rows.filter((row) => row.key.endsWith('.js'));
console.log(`${'all scripts'.padEnd(52)} ${kb(scripts.reduce((t, r) => t + r.raw, 0))} ${kb(sum(scripts))}`);
const first = rows.filter((row) => initial.has(row.key));
console.log(`${'* script before any dynamic import'.padEnd(52)} ${kb(first.reduce((t, r) => t + r.raw, 0))} ${kb(sum(first))}`);
