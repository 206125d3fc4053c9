import { svelte } from '@sveltejs/vite-plugin-svelte';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

export default defineConfig({
  root: resolve(import.meta.dirname),
  plugins: [svelte()],
  build: { outDir: resolve(import.meta.dirname, '../../build-bench/harnwick'), emptyOutDir: true },
});
