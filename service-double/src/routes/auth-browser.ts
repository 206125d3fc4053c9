import type { Router } from '../router.ts';
import type { DoubleState } from '../state.ts';

// Browser-mode authentication (cookie session) used by the page outside the desktop.
export function registerAuthBrowserRoutes(_router: Router, _state: DoubleState): void {}
