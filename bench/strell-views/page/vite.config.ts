import { resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

// Built into build/, apart from the shipped front end in frontend/dist.
export default defineConfig({
  root: resolve(import.meta.dirname),
  plugins: [svelte()],
  build: { outDir: resolve(import.meta.dirname, '../../../build/bench-strell-views'), emptyOutDir: true },
  logLevel: 'warn',
});
