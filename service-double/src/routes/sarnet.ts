import type { Router } from '../router.ts';
import type { DoubleState } from '../state.ts';

export function registerSarnetRoutes(_router: Router, _state: DoubleState): void {}
