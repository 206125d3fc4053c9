// Canvas documents and the browser library, timed in Debian's Chromium against JSON.parse
// and JSON.stringify of the same text in the same run:  npx tsx bench/fennick/run.ts
import { resolve } from 'node:path';
import { build } from 'esbuild';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const bundle = await build({
  stdin: { contents: `import { run } from './bench/fennick/page.ts'; globalThis.fennickBench = run;`, resolveDir: root, loader: 'ts' },
  bundle: true,
  format: 'iife',
  write: false,
  target: 'es2022',
});
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.route('http://bench.test/**', (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bench</title>' }));
  await page.goto('http://bench.test/');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const result = (await page.evaluate(() => (globalThis as any).fennickBench())) as Record<string, number>;
  const ratio = (a: number, b: number) => (a / b).toFixed(2);
  console.table(result);
  console.log(`read, repair and write / parse + stringify: ${ratio(result.readRepairWriteMs, result.parseStringifyMs)} (cold ${ratio(result.readRepairWriteColdMs, result.parseStringifyMs)})`);
  console.log(`Contents rows, text kept / parsed each build: ${ratio(result.contentsKeptMs, result.contentsParsedMs)}`);
  console.log(`Contents per typing save, label unchanged, rows kept / rebuilt: ${ratio(result.contentsSaveKeptMs, result.contentsSaveRebuiltMs)} (build before: ${ratio(result.contentsSaveBeforeMs, result.contentsSaveRebuiltMs)})`);
  console.log(`Contents per typing save, label changed, one row updated / rebuilt: ${ratio(result.contentsSaveLabelKeptMs, result.contentsSaveLabelRebuiltMs)} (build before: ${ratio(result.contentsSaveLabelBeforeMs, result.contentsSaveLabelRebuiltMs)})`);
  console.log(`Contents per save that adds or removes a card (${result.contentsSaveAddPatchedMs.toFixed(1)} ms), rows patched / rebuilt (${result.contentsSaveAddRebuiltMs.toFixed(1)} ms): ${ratio(result.contentsSaveAddPatchedMs, result.contentsSaveAddRebuiltMs)}`);
  console.log(`search keystroke, text kept / parsed each build: ${ratio(result.searchKeptMs, result.searchParsedMs)}`);
  for (const size of ['5k', '20k']) {
    for (const query of ['Few', 'None']) {
      const before = result[`search${query}Before${size}Ms`];
      const after = result[`search${query}Index${size}Ms`];
      console.log(`search keystroke, ${size} text blocks, ${query === 'Few' ? 'a few matches' : 'no match'}: index ${after.toFixed(2)} ms / build before ${before.toFixed(2)} ms: ${ratio(after, before)}`);
    }
    console.log(`search keystroke right after a typing save, ${size} text blocks: ${result[`searchAfterSaveIndex${size}Ms`].toFixed(2)} ms (index built once in ${result[`searchIndexBuild${size}Ms`].toFixed(0)} ms)`);
  }
  for (const key of ['libraryListMs', 'libraryOpenMs', 'libraryLoadCanvasMs', 'librarySaveCanvasMs']) {
    console.log(`${key} / parse + stringify: ${ratio(result[key], result.libraryParseStringifyMs)}`);
  }
} finally {
  await browser.close();
}
