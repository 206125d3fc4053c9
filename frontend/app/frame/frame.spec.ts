import { describe, expect, it, vi } from 'vitest';
import { AuthController } from '../../auth/AuthController.ts';
import type { AuthGateway, AuthUser } from '../../auth/types.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { LAST_AREA_KEY } from '../areas/lastArea.ts';
import { AppController, IdleAreaController } from './areaControllers.ts';
import { FrameController, idleControllers, type FrameControllers } from './FrameController.svelte.ts';

const user = (role = 'user'): AuthUser => ({ createdAt: 1, id: `id-${role}`, role, seedIssued: false, username: 'alice' });

function frameWith(stored: string | null, currentUser: AuthUser | null) {
  const storage = new MemoryStorage(stored === null ? {} : { [LAST_AREA_KEY]: stored });
  const gateway = { currentUser: async () => currentUser, logout: async () => undefined } as unknown as AuthGateway;
  const auth = new AuthController(gateway);
  const log: string[] = [];
  const appearance = { start: () => log.push('appearance'), stop() {}, shutdown: () => log.push('shutdown appearance') };
  const controllers: FrameControllers = { ...idleControllers(), auth, appearance };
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
