// A test-only page: the real node client modules, reachable from the browser tests through
// window.nodeClient. It is built by its own Vite entry and never ships with the client; the
// desktop flow injects the same modules, built as one script, into the client's page.
import { routes_from_access } from '../../../frontend/dovrin/access.ts';
import { BrowserDovrinGateway, DesktopDovrinGateway } from '../../../frontend/dovrin/DovrinGateway.ts';
import { NodeConnection } from '../../../frontend/dovrin/NodeConnection.ts';
import { upload_resumable } from '../../../frontend/dovrin/resumableUpload.ts';
import { BrowserSarnetGateway } from '../../../frontend/sarnet/SarnetGateway.ts';

const client = {
  NodeConnection,
  BrowserDovrinGateway,
  DesktopDovrinGateway,
  BrowserSarnetGateway,
  routes_from_access,
  upload_resumable,
  /** Makes the page look like the desktop shell to the node client (XMLHttpRequest PATCHes). */
  pretendDesktopShell(): void {
    Object.defineProperty(window, '__QUORLEN__', {
      value: { invoke: () => Promise.reject('The desktop command channel is not available.') },
      configurable: true,
    });
  },
};

declare global {
  interface Window {
    nodeClient: typeof client;
  }
}

window.nodeClient = client;
document.getElementById('ready')?.setAttribute('data-ready', 'true');
