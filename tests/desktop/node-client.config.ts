import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The test page's node client modules as one classic script, for the desktop flow to inject.
export default defineConfig({
  build: {
    lib: {
      entry: resolve(import.meta.dirname, '../e2e/node-client/main.ts'),
      formats: ['iife'],
      name: 'QuorlenNodeClientTest',
      fileName: () => 'node-client.js',
    },
    outDir: resolve(import.meta.dirname, '../../build/desktop-node-client'),
    emptyOutDir: true,
  },
  logLevel: 'warn',
});
