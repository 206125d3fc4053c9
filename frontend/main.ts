import { mount } from 'svelte';
import './ui/app.css';
import AppFrame from './app/frame/AppFrame.svelte';
import { guardPageAgainstDrops } from './app/frame/dropGuard.ts';
import { createFrameGateways } from './app/gateways/factories.ts';
import { isDesktopShell } from './lib/transport/shell.ts';

const target = document.getElementById('app');
if (!target) throw new Error('Application mount point was not found.');

const desktop = isDesktopShell();
const gateways = createFrameGateways(desktop);
if (gateways.workspaceGateway.platform === 'desktop') {
  document.documentElement.setAttribute('data-quorlen-platform', 'desktop');
}

guardPageAgainstDrops(window);
mount(AppFrame, { target, props: { gateways, desktop } });
