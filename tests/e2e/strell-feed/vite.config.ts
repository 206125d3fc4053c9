import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// Built into build/, apart from the shipped front end in frontend/dist.
export default defineConfig({
  root: resolve(import.meta.dirname),
  build: { outDir: resolve(import.meta.dirname, '../../../build/e2e-strell-feed'), emptyOutDir: true },
  logLevel: 'warn',
});
