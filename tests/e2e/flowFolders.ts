// Where every browser flow finds the built page and the certificates, and leaves its screenshots.
import { existsSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';

export const root = resolve(import.meta.dirname, '../..');
export const staticDir = resolve(root, 'frontend/dist');
export const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
export const artifacts = resolve(root, 'artifacts');

mkdirSync(artifacts, { recursive: true });
if (!existsSync(resolve(staticDir, 'index.html'))) throw new Error('Build the front end first: npm run build');
