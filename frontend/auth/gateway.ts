import { isDesktopShell } from '../lib/transport/shell.ts';
import { BrowserAuthGateway } from './browserGateway.ts';
import { DesktopAuthGateway } from './desktopGateway.ts';
import type { AuthGateway } from './types.ts';

export function createAuthGateway(desktop: boolean = isDesktopShell()): AuthGateway {
  return desktop ? new DesktopAuthGateway() : new BrowserAuthGateway();
}
