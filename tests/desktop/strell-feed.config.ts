import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The feed test page's modules as one classic script, for the desktop flow to inject.
export default defineConfig({
  build: {
    lib: {
      entry: resolve(import.meta.dirname, '../e2e/strell-feed/main.ts'),
      formats: ['iife'],
      name: 'QuorlenFeedTest',
      fileName: () => 'strell-feed.js',
    },
    outDir: resolve(import.meta.dirname, '../../build/desktop-strell-feed'),
    emptyOutDir: true,
  },
  logLevel: 'warn',
});
