import type { AuthController } from '../../auth/AuthController.ts';
import type { AuthSnapshot, AuthUser } from '../../auth/types.ts';
import type { AppearanceController } from '../../sollery/appearance/AppearanceController.ts';
import { MediaSettingsController } from '../../sollery/media/MediaSettingsController.ts';
import { MediaSettingsStore } from '../../sollery/media/MediaSettingsStore.ts';
import { ADMIN_ROLE, areaLabel, areasForRole, resolveArea, type Area, type AreaId } from '../areas/areas.ts';
import { loadLastArea, saveLastArea } from '../areas/lastArea.ts';
import {
  IdleAppController,
  IdleAreaController,
  IdleSarnetController,
  type AreaController,
  type MediaConsumer,
  type MediaSettingsSource,
  type ResettableController,
  type UserScopedController,
  type WorkspaceAppController,
} from './areaControllers.ts';

export interface FrameControllers {
  app: WorkspaceAppController;
  admin: AreaController;
  dovrin: ResettableController;
  sarnet: ResettableController & MediaConsumer;
  pelta: UserScopedController;
  profile: ResettableController;
  tamsel: UserScopedController;
  appearance: AreaController;
  media: MediaSettingsSource;
  publicStorage: ResettableController;
  auth: AuthController;
}

/** The area controllers that arrive with the signed-in part of the page. */
export type SessionControllers = Pick<
  FrameControllers,
  'app' | 'admin' | 'dovrin' | 'sarnet' | 'pelta' | 'profile' | 'tamsel' | 'publicStorage'
>;

export function idleControllers(): Omit<FrameControllers, 'auth' | 'appearance'> {
  return {
    app: new IdleAppController(),
    admin: new IdleAreaController('harnwick'),
    dovrin: new IdleAreaController('dovrin'),
    sarnet: new IdleSarnetController(),
    pelta: new IdleAreaController('pelta'),
    profile: new IdleAreaController('selfa'),
    tamsel: new IdleAreaController('tamsel'),
    media: new MediaSettingsController(new MediaSettingsStore()),
    publicStorage: new IdleAreaController('public-storage'),
  };
}

// Controllers shut down newest dependency first; authentication goes last so that every
// area has let go of the session before it does.
const UNMOUNT_ORDER: readonly (keyof FrameControllers)[] = [
  'app',
  'admin',
  'dovrin',
  'sarnet',
  'pelta',
  'profile',
  'tamsel',
  'appearance',
  'media',
  'publicStorage',
  'auth',
];

export interface FrameOptions {
  storage?: Storage;
  /** Called before navigation changes the area: menus, canvas interactions, dialogs. */
  beforeNavigate?: () => void;
  /** Called when the signed-in user changes or signs out: drops node caches of the last one. */
  onUserChange?: () => void;
}

/** Which area is shown, who is signed in, and which area controllers run. */
export class FrameController {
  readonly controllers: FrameControllers;
  readonly #options: FrameOptions;
  #current = $state<AreaId>('strell');
  #auth = $state<AuthSnapshot>({ phase: 'checking', user: null, error: null });
  #unsubscribe: (() => void) | null = null;
  #unsubscribeMedia: (() => void) | null = null;
  #sessionUserId: string | null = null;

  constructor(controllers: FrameControllers, options: FrameOptions = {}) {
    this.controllers = controllers;
    this.#options = options;
  }

  get current(): AreaId {
    return this.#current;
  }

  get auth(): AuthSnapshot {
    return this.#auth;
  }

  get user(): AuthUser | null {
    return this.#auth.phase === 'authenticated' ? this.#auth.user : null;
  }

  get signedIn(): boolean {
    return this.user !== null;
  }

  /** The areas the header offers: the user's, or those of a "user" while no one is signed in. */
  get areas(): Area[] {
    return areasForRole(this.user ? this.user.role : 'user');
  }

  /** The area the header marks. */
  get shownArea(): AreaId {
    return this.user ? this.#current : resolveArea(this.#current, 'user');
  }

  get title(): string {
    return this.user ? `${areaLabel(this.#current)} · Quorlen` : 'Welcome · Quorlen';
  }

  mount(): void {
    const { appearance, media, auth } = this.controllers;
    appearance.start();
    media.start();
    // Voice calls get the stored choice whether or not the settings page was ever opened.
    this.#unsubscribeMedia = media.subscribe((settings) => this.controllers.sarnet.configureMedia(settings));
    this.#current = loadLastArea(this.#options.storage);
    this.#unsubscribe = auth.subscribe((snapshot) => this.#onAuth(snapshot));
    auth.start();
  }

  /**
   * Hands over from the idle stand-ins to the areas' own controllers once their code has
   * arrived. A user who is already signed in gets the sign-in start on the new controllers,
   * so the messaging and the current area run as if they had been there all along.
   */
  attach(parts: SessionControllers): void {
    const c = this.controllers;
    for (const name of Object.keys(parts) as (keyof SessionControllers)[]) {
      c[name].stop();
      c[name].shutdown();
    }
    Object.assign(c, parts);
    if (this.#unsubscribeMedia) {
      this.#unsubscribeMedia();
      this.#unsubscribeMedia = c.media.subscribe((settings) => c.sarnet.configureMedia(settings));
    }
    const user = this.user;
    if (user) this.#startSession(user);
  }

  navigate(id: AreaId): void {
    if (id === this.#current) return;
    if (id === 'harnwick' && this.user?.role !== ADMIN_ROLE) return;
    this.#options.beforeNavigate?.();
    this.#current = id;
    saveLastArea(id, this.#options.storage);
    this.#startAreaControllers(id);
  }

  #startAreaControllers(id: AreaId): void {
    const c = this.controllers;
    const toggle = (controller: AreaController, on: boolean) => (on ? controller.start() : controller.stop());
    toggle(c.admin, id === 'harnwick');
    toggle(c.dovrin, id === 'dovrin');
    toggle(c.profile, id === 'selfa');
    toggle(c.publicStorage, id === 'sollery');
    if (id === 'strell') c.app.startStrell();
    else c.app.stopStrell();
    toggle(c.sarnet, id === 'sarnet');
    toggle(c.tamsel, id === 'tamsel');
  }

  #onAuth(snapshot: AuthSnapshot): void {
    const wasSignedIn = this.signedIn;
    this.#auth = snapshot;
    const user = this.user;
    const userId = user?.id ?? null;
    if (userId !== this.#sessionUserId) {
      // A node list or access load still under way for the last user must never serve the next.
      if (this.#sessionUserId !== null) this.#options.onUserChange?.();
      this.#sessionUserId = userId;
    }
    if (user) {
      const resolved = resolveArea(this.#current, user.role);
      if (resolved !== this.#current) {
        this.#current = resolved;
        saveLastArea(resolved, this.#options.storage);
      }
      this.#startSession(user);
    } else if (wasSignedIn || snapshot.phase === 'anonymous') {
      this.#stopAreas();
    }
  }

  #startSession(user: AuthUser): void {
    const c = this.controllers;
    c.app.configureCacheOwner(user.id);
    c.app.start();
    c.tamsel.configure(user.id);
    c.pelta.configure(user.id);
    this.#startAreaControllers(this.#current);
    c.pelta.start();
  }

  #stopAreas(): void {
    const c = this.controllers;
    c.app.stop();
    c.app.configureCacheOwner(null);
    for (const controller of [c.admin, c.dovrin, c.publicStorage, c.profile, c.sarnet, c.tamsel, c.pelta]) {
      controller.stop();
    }
    for (const controller of [c.dovrin, c.publicStorage, c.profile, c.sarnet]) controller.reset();
    c.tamsel.configure(null);
    c.pelta.configure(null);
  }

  unmount(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#unsubscribeMedia?.();
    this.#unsubscribeMedia = null;
    for (const name of UNMOUNT_ORDER) this.controllers[name].shutdown();
  }
}
