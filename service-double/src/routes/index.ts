// Every API module of the double registers its own paths here.
import type { Router } from '../router.ts';
import type { DoubleState } from '../state.ts';
import { registerAuthRoutes } from './auth.ts';
import { registerAuthBrowserRoutes } from './auth-browser.ts';
import { registerPeltaRoutes } from './pelta.ts';
import { registerSarnetRoutes } from './sarnet.ts';
import { sarnetRoomState } from './sarnetRooms.ts';
import { registerNodeRoutes } from './nodes.ts';
import { registerStrellRoutes } from './strell.ts';
import { registerTamselRoutes } from './tamsel.ts';
import { registerAdminRoutes } from './admin.ts';

export function registerAllRoutes(router: Router, state: DoubleState): void {
  registerAuthRoutes(router, state);
  registerAuthBrowserRoutes(router, state);
  registerPeltaRoutes(router, state);
  registerSarnetRoutes(router, state);
  sarnetRoomState(state);
  registerNodeRoutes(router, state);
  registerStrellRoutes(router, state);
  registerTamselRoutes(router, state);
  registerAdminRoutes(router, state);
}
