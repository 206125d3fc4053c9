// Builds a test harness module with the page's own Svelte setup, in memory, for a flow that
// mounts one part of the page alone in Chromium.
import { resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';

const root = resolve(import.meta.dirname, '../..');

type BuildOutput = { output: { type: string; code?: string; fileName: string; source?: string | Uint8Array }[] };

/** The harness at `entry` as one script and one style sheet. */
export async function bundleHarness(entry: string): Promise<{ js: string; css: string }> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root,
    plugins: [svelte()],
    resolve: { conditions: ['browser'] },
    build: {
      write: false,
      minify: false,
      cssCodeSplit: false,
      lib: { entry, formats: ['es'], fileName: 'harness' },
    },
  });
  const out = ((Array.isArray(result) ? result : [result]) as BuildOutput[])[0]!.output;
  const js = out.find((o) => o.type === 'chunk')?.code;
  const css = out.find((o) => o.fileName.endsWith('.css'))?.source;
  if (!js) throw new Error(`The harness ${entry} did not build.`);
  return { js, css: typeof css === 'string' ? css : css ? Buffer.from(css).toString() : '' };
}
