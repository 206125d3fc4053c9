import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The call's modules as one classic script, for the desktop voice flow to inject.
export default defineConfig({
  build: {
    lib: {
      entry: resolve(import.meta.dirname, 'voice-check.ts'),
      formats: ['iife'],
      name: 'QuorlenVoiceCheck',
      fileName: () => 'voice-check.js',
    },
    outDir: resolve(import.meta.dirname, '../../build/desktop-voice-check'),
    emptyOutDir: true,
  },
  logLevel: 'warn',
});
