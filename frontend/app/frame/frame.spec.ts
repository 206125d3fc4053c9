import { describe, expect, it, vi } from 'vitest';
import { AuthController } from '../../auth/AuthController.ts';
import type { AuthGateway, AuthUser } from '../../auth/types.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { LAST_AREA_KEY } from '../areas/lastArea.ts';
import type { MediaSettingsController } from '../../sollery/media/MediaSettingsController.ts';
import { IdleAreaController, IdleSarnetController } from './areaControllers.ts';
import { AppController } from './appController.ts';
import { FrameController, idleControllers, type FrameControllers } from './FrameController.svelte.ts';

const user = (role = 'user'): AuthUser => ({ createdAt: 1, id: `id-${role}`, role, seedIssued: false, username: 'alice' });

function frameWith(stored: string | null, currentUser: AuthUser | null) {
  const storage = new MemoryStorage(stored === null ? {} : { [LAST_AREA_KEY]: stored });
  const gateway = { currentUser: async () => currentUser, logout: async () => undefined } as unknown as AuthGateway;
  const auth = new AuthController(gateway);
  const log: string[] = [];
  const appearance = { start: () => log.push('appearance'), stop() {}, shutdown: () => log.push('shutdown appearance') };
  const controllers: FrameControllers = { ...idleControllers(), app: new AppController(), auth, appearance };
  const frame = new FrameController(controllers, { storage, onUserChange: () => log.push('user change') });
  return { frame, storage, auth, controllers, log };
}

async function mounted(stored: string | null, currentUser: AuthUser | null) {
  const setup = frameWith(stored, currentUser);
  setup.frame.mount();
  await vi.waitFor(() => expect(setup.frame.auth.phase).not.toBe('checking'));
  return setup;
}

const idle = (c: unknown) => c as IdleAreaController;

describe('FrameController', () => {
  it('opens the feed after the first sign-in with empty storage', async () => {
    const { frame, controllers } = await mounted(null, user());
    expect(frame.current).toBe('strell');
    expect(frame.title).toBe('Strell · Quorlen');
    expect((controllers.app as AppController).feedActive).toBe(true);
    expect(idle(controllers.pelta).active).toBe(true);
  });

  it('sends a user remembered in "harnwick" to the feed and stores it', async () => {
    const { frame, storage } = await mounted('{"lastSection":"harnwick","version":1}', user());
    expect(frame.current).toBe('strell');
    expect(storage.getItem(LAST_AREA_KEY)).toBe('{"lastSection":"strell","version":1}');
  });

  it('keeps "harnwick" for a superadmin and starts its controller', async () => {
    const { frame, controllers } = await mounted('{"lastSection":"harnwick","version":1}', user('superadmin'));
    expect(frame.current).toBe('harnwick');
    expect(idle(controllers.admin).active).toBe(true);
    expect(frame.areas.map((a) => a.id)).toContain('harnwick');
  });

  it('navigates, stores the area and swaps the area controllers', async () => {
    const { frame, storage, controllers } = await mounted(null, user());
    frame.navigate('tamsel');
    expect(storage.getItem(LAST_AREA_KEY)).toBe('{"lastSection":"tamsel","version":1}');
    expect(idle(controllers.tamsel).active).toBe(true);
    expect((controllers.app as AppController).feedActive).toBe(false);
    expect(frame.title).toBe('Tamsel · Quorlen');
    frame.navigate('sollery');
    expect(idle(controllers.tamsel).active).toBe(false);
    expect(idle(controllers.publicStorage).active).toBe(true);
  });

  it('does nothing for the current area or for "harnwick" without the role', async () => {
    const { frame, storage } = await mounted(null, user());
    storage.clear();
    frame.navigate('strell');
    frame.navigate('harnwick');
    expect(frame.current).toBe('strell');
    expect(storage.items.size).toBe(0);
  });

  it('stops every area and keeps the remembered area when the user signs out', async () => {
    const { frame, auth, controllers, storage } = await mounted(null, user());
    frame.navigate('dovrin');
    await auth.state.logout();
    expect(frame.title).toBe('Welcome · Quorlen');
    expect(idle(controllers.dovrin).active).toBe(false);
    expect(idle(controllers.pelta).active).toBe(false);
    expect(idle(controllers.pelta).userId).toBeNull();
    expect((controllers.app as AppController).started).toBe(false);
    expect(storage.getItem(LAST_AREA_KEY)).toBe('{"lastSection":"dovrin","version":1}');
  });

  it('tells of a user change on sign-out, not on the first sign-in', async () => {
    const { auth, log } = await mounted(null, user());
    expect(log).not.toContain('user change');
    await auth.state.logout();
    expect(log.filter((entry) => entry === 'user change')).toHaveLength(1);
  });

  it('shows the anonymous header with the list of a "user"', async () => {
    const { frame } = await mounted('{"lastSection":"harnwick","version":1}', null);
    expect(frame.signedIn).toBe(false);
    expect(frame.shownArea).toBe('strell');
    expect(frame.areas.map((a) => a.id)).not.toContain('harnwick');
  });

  it('shuts the controllers down in the unmount order', async () => {
    const { frame, controllers, log } = await mounted(null, null);
    const order: string[] = [];
    for (const [name, controller] of Object.entries(controllers)) {
      const original = controller.shutdown.bind(controller);
      controller.shutdown = () => {
        order.push(name);
        original();
      };
    }
    frame.unmount();
    expect(order).toEqual(['app', 'admin', 'dovrin', 'sarnet', 'pelta', 'profile', 'tamsel', 'appearance', 'media', 'publicStorage', 'auth']);
    expect(log[0]).toBe('appearance');
  });
});

describe('FrameController and the administration area', () => {
  it('moves a superadmin demoted while on "harnwick" to the feed at the next authenticated update', async () => {
    const { frame, auth, controllers, storage } = await mounted('{"lastSection":"harnwick","version":1}', user('superadmin'));
    expect(idle(controllers.admin).active).toBe(true);
    auth.state.publish({ phase: 'authenticated', user: user('admin'), error: null });
    expect(frame.current).toBe('strell');
    expect(idle(controllers.admin).active).toBe(false);
    expect(frame.areas.map((a) => a.id)).not.toContain('harnwick');
    expect(storage.getItem(LAST_AREA_KEY)).toBe('{"lastSection":"strell","version":1}');
  });

  it('stops the administration controller when the superadmin signs out', async () => {
    const { auth, controllers } = await mounted('{"lastSection":"harnwick","version":1}', user('superadmin'));
    await auth.state.logout();
    expect(idle(controllers.admin).active).toBe(false);
  });
});

describe('FrameController and the media settings', () => {
  it('hands the stored choice and every change to the voice part from mount on', async () => {
    const { frame, controllers } = frameWith(null, null);
    const heard: string[] = [];
    controllers.sarnet.configureMedia = (settings) => heard.push(`${settings.microphoneId}:${settings.speakerVolume}`);
    frame.mount();
    const media = controllers.media as MediaSettingsController;
    media.state.setMicrophone('mic-2');
    media.state.setSpeakerVolume(40);
    expect(heard).toEqual([':100', 'mic-2:100', 'mic-2:40']);
    frame.unmount();
    media.state.setSpeakerVolume(50);
    expect(heard).toHaveLength(3);
  });
});

describe('FrameController when the areas arrive after sign-in', () => {
  // The areas' own controllers, as they come with the signed-in part of the page.
  function arriving() {
    const parts = {
      app: new AppController(),
      admin: new IdleAreaController('harnwick'),
      dovrin: new IdleAreaController('dovrin'),
      sarnet: new IdleSarnetController(),
      pelta: new IdleAreaController('pelta'),
      profile: new IdleAreaController('selfa'),
      tamsel: new IdleAreaController('tamsel'),
      publicStorage: new IdleAreaController('public-storage'),
    };
    return parts;
  }

  async function standIn(stored: string | null) {
    const storage = new MemoryStorage(stored === null ? {} : { [LAST_AREA_KEY]: stored });
    const gateway = { currentUser: async () => user(), logout: async () => undefined } as unknown as AuthGateway;
    const auth = new AuthController(gateway);
    const appearance = { start() {}, stop() {}, shutdown() {} };
    const standIns = idleControllers();
    const frame = new FrameController({ ...standIns, auth, appearance }, { storage });
    frame.mount();
    await vi.waitFor(() => expect(frame.signedIn).toBe(true));
    return { frame, auth, standIns };
  }

  it('starts the messaging, the workspace and the shown area on the arriving controllers', async () => {
    const { frame, standIns } = await standIn('{"lastSection":"tamsel","version":1}');
    const parts = arriving();
    frame.attach(parts);
    expect(parts.app.started).toBe(true);
    expect(parts.app.feedOwner).toBe(user().id);
    expect(parts.pelta.active).toBe(true);
    expect(parts.pelta.userId).toBe(user().id);
    expect(parts.tamsel.active).toBe(true);
    expect(parts.tamsel.userId).toBe(user().id);
    expect(parts.dovrin.active).toBe(false);
    // The stand-ins let go: none of them still holds a started state.
    expect(idle(standIns.pelta).active).toBe(false);
    expect(idle(standIns.tamsel).active).toBe(false);
    frame.navigate('dovrin');
    expect(parts.dovrin.active).toBe(true);
    expect(parts.tamsel.active).toBe(false);
  });

  it('hands the media settings to the arriving voice part at once and on every change', async () => {
    const { frame } = await standIn(null);
    const parts = arriving();
    const heard: number[] = [];
    parts.sarnet.configureMedia = (settings) => heard.push(settings.speakerVolume);
    frame.attach(parts);
    (frame.controllers.media as MediaSettingsController).state.setSpeakerVolume(30);
    expect(heard).toEqual([100, 30]);
  });

  it('starts nothing on controllers that arrive after sign-out', async () => {
    const { frame, auth } = await standIn(null);
    await auth.state.logout();
    const parts = arriving();
    frame.attach(parts);
    expect(parts.app.started).toBe(false);
    expect(parts.pelta.active).toBe(false);
    expect(frame.controllers.pelta).toBe(parts.pelta);
  });
});
