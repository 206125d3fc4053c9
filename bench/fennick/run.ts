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
  console.log(`Contents per typing save, label unchanged, rows kept / rebuilt: ${ratio(result.contentsSaveKeptMs, result.contentsSaveRebuiltMs)}`);
  console.log(`Contents per typing save, label changed, shape checked / rebuilt: ${ratio(result.contentsSaveLabelKeptMs, result.contentsSaveLabelRebuiltMs)}`);
  console.log(`search keystroke, text kept / parsed each build: ${ratio(result.searchKeptMs, result.searchParsedMs)}`);
  for (const key of ['libraryListMs', 'libraryOpenMs', 'libraryLoadCanvasMs', 'librarySaveCanvasMs']) {
    console.log(`${key} / parse + stringify: ${ratio(result[key], result.libraryParseStringifyMs)}`);
  }
} finally {
  await browser.close();
}
