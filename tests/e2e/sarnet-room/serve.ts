// Builds the room harness with the page's Svelte setup and serves it on a loopback port.
import { createServer } from 'node:http';
import { resolve } from 'node:path';
import { bundleHarness } from '../harnessBundle.ts';

export async function serveRoomHarness(): Promise<{ origin: string; close: () => void }> {
  const { js, css } = await bundleHarness(resolve(import.meta.dirname, 'harness.ts'));
  const server = createServer((req, res) => {
    if (req.url === '/harness.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(js);
      return;
    }
    if (req.url === '/harness.css') {
      res.writeHead(200, { 'content-type': 'text/css' });
      res.end(css);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><html><head><link rel="stylesheet" href="/harness.css"></head><body><div id="app"></div><script type="module">import * as h from "/harness.js"; window.h = h; document.title = "ready";</script></body></html>');
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const address = server.address();
  const origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;
  return { origin, close: () => server.close() };
}
