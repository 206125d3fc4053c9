/** What the frame needs of every area's controller: areas implement it, the frame calls it. */
export interface AreaController {
  start(): void;
  stop(): void;
  shutdown(): void;
}

/** An area that also learns who is signed in (study tools, messaging). */
export interface UserScopedController extends AreaController {
  configure(userId: string | null): void;
}

/** An area whose state is dropped when the user signs out. */
export interface ResettableController extends AreaController {
  reset(): void;
}
