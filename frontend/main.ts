import { mount } from 'svelte';
import './ui/app.css';
import AppFrame from './app/frame/AppFrame.svelte';
import { guardPageAgainstDrops } from './app/frame/dropGuard.ts';
import { createAuthGateway } from './auth/gateway.ts';
import { AppearanceStore } from './sollery/appearance/AppearanceStore.ts';
import { isDesktopShell } from './lib/transport/shell.ts';

const target = document.getElementById('app');
if (!target) throw new Error('Application mount point was not found.');

// The workspace gateway of the desktop names the platform "desktop"; the rest of the
// gateways arrive with the signed-in part of the page.
const desktop = isDesktopShell();
if (desktop) document.documentElement.setAttribute('data-quorlen-platform', 'desktop');

guardPageAgainstDrops(window);
mount(AppFrame, {
  target,
  props: { gateways: { authGateway: createAuthGateway(desktop), appearanceGateway: new AppearanceStore() }, desktop },
});
