import type { Router } from '../router.ts';
import type { DoubleState } from '../state.ts';

export function registerPeltaRoutes(_router: Router, _state: DoubleState): void {}
