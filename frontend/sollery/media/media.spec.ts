import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { DEFAULT_MEDIA_SETTINGS, normalize_media_settings, type MediaSettings } from './MediaSettings.ts';
import { MediaSettingsController } from './MediaSettingsController.ts';
import { MEDIA_SAVE_FAILED, MediaSettingsState } from './MediaSettingsState.ts';
import { LEGACY_MEDIA_SETTINGS_KEY, MEDIA_SETTINGS_KEY, MediaSettingsStore } from './MediaSettingsStore.ts';

const chosen: MediaSettings = { microphoneId: 'mic-2', microphoneVolume: 150, speakerId: 'spk-1', speakerVolume: 40 };

describe('normalize_media_settings', () => {
  it.each([
    { value: { microphoneVolume: 250, speakerVolume: -3 }, expected: { ...DEFAULT_MEDIA_SETTINGS, microphoneVolume: 200, speakerVolume: 0 } },
    { value: { microphoneVolume: 99.5, speakerVolume: 99.4 }, expected: { ...DEFAULT_MEDIA_SETTINGS, microphoneVolume: 100, speakerVolume: 99 } },
    { value: { microphoneVolume: '80', speakerVolume: Number.NaN }, expected: DEFAULT_MEDIA_SETTINGS },
    { value: { microphoneVolume: Infinity, speakerVolume: null }, expected: DEFAULT_MEDIA_SETTINGS },
    { value: { microphoneId: 7, speakerId: ['x'], error: 'kept?' }, expected: DEFAULT_MEDIA_SETTINGS },
    { value: { ...chosen, extra: true }, expected: chosen },
    { value: 'settings', expected: DEFAULT_MEDIA_SETTINGS },
    { value: null, expected: DEFAULT_MEDIA_SETTINGS },
    { value: [1, 2], expected: DEFAULT_MEDIA_SETTINGS },
  ])('$value', ({ value, expected }) => {
    expect(normalize_media_settings(value)).toEqual(expected);
  });
});

describe('MediaSettingsStore', () => {
  const text = (settings: unknown) => JSON.stringify(settings);

  it.each<{ name: string; entries: Record<string, string>; loaded: MediaSettings; stored: Record<string, string> }>([
    {
      name: 'only the legacy key, valid: moved and removed',
      entries: { [LEGACY_MEDIA_SETTINGS_KEY]: text(chosen) },
      loaded: chosen,
      stored: { [MEDIA_SETTINGS_KEY]: text(chosen) },
    },
    {
      name: 'only the legacy key, not an object: the defaults moved and the key removed',
      entries: { [LEGACY_MEDIA_SETTINGS_KEY]: '"loud"' },
      loaded: DEFAULT_MEDIA_SETTINGS,
      stored: { [MEDIA_SETTINGS_KEY]: text(DEFAULT_MEDIA_SETTINGS) },
    },
    {
      name: 'both keys: the current one wins and the legacy one stays',
      entries: { [MEDIA_SETTINGS_KEY]: text(chosen), [LEGACY_MEDIA_SETTINGS_KEY]: text(DEFAULT_MEDIA_SETTINGS) },
      loaded: chosen,
      stored: { [MEDIA_SETTINGS_KEY]: text(chosen), [LEGACY_MEDIA_SETTINGS_KEY]: text(DEFAULT_MEDIA_SETTINGS) },
    },
    {
      name: 'unreadable JSON: the defaults, nothing written',
      entries: { [MEDIA_SETTINGS_KEY]: '{nope' },
      loaded: DEFAULT_MEDIA_SETTINGS,
      stored: { [MEDIA_SETTINGS_KEY]: '{nope' },
    },
    { name: 'nothing stored', entries: {}, loaded: DEFAULT_MEDIA_SETTINGS, stored: {} },
  ])('$name', ({ entries, loaded, stored }) => {
    const storage = new MemoryStorage(entries);
    expect(new MediaSettingsStore(() => storage).load()).toEqual(loaded);
    expect(Object.fromEntries(storage.items)).toEqual(stored);
  });

  it('answers the value read when the move cannot be stored, keeping the legacy key', () => {
    const storage = new MemoryStorage({ [LEGACY_MEDIA_SETTINGS_KEY]: text(chosen) });
    storage.failWrites = true;
    expect(new MediaSettingsStore(() => storage).load()).toEqual(chosen);
    expect(storage.getItem(LEGACY_MEDIA_SETTINGS_KEY)).toBe(text(chosen));
    expect(storage.getItem(MEDIA_SETTINGS_KEY)).toBeNull();
  });

  it('answers the defaults when storage throws on access, and saves nothing without storage', async () => {
    const throwing = new MediaSettingsStore(() => {
      throw new Error('denied');
    });
    expect(throwing.load()).toEqual(DEFAULT_MEDIA_SETTINGS);
    await expect(new MediaSettingsStore(() => undefined).save(chosen)).resolves.toBeUndefined();
  });

  it('stores the four keys in their order, whatever the record holds besides', async () => {
    const storage = new MemoryStorage();
    const shuffled = { speakerVolume: 40, speakerId: 'spk-1', microphoneVolume: 150, microphoneId: 'mic-2', error: 'x' };
    await new MediaSettingsStore(() => storage).save(shuffled as MediaSettings);
    expect(storage.getItem(MEDIA_SETTINGS_KEY)).toBe('{"microphoneId":"mic-2","microphoneVolume":150,"speakerId":"spk-1","speakerVolume":40}');
  });
});

/** A store whose saves wait until the test settles them. */
function pendingStore(initial: MediaSettings = DEFAULT_MEDIA_SETTINGS) {
  const saves: { settings: MediaSettings; resolve(): void; reject(): void }[] = [];
  return {
    saves,
    load: () => ({ ...initial }),
    save: (settings: MediaSettings) =>
      new Promise<void>((resolve, reject) => saves.push({ settings, resolve, reject: () => reject(new Error('full')) })),
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('MediaSettingsState', () => {
  it('saves nothing for a value equal to the current one, normalized first', () => {
    const store = pendingStore();
    const state = new MediaSettingsState(store);
    state.setMicrophoneVolume(100);
    state.setSpeakerVolume(100.2);
    state.setMicrophone('');
    expect(store.saves).toHaveLength(0);
    state.setSpeakerVolume(250);
    expect(state.snapshot.speakerVolume).toBe(100);
    expect(store.saves).toHaveLength(0);
  });

  it('publishes and saves each change; "Reset" saves even at the defaults', () => {
    const store = pendingStore();
    const state = new MediaSettingsState(store);
    state.setMicrophone('mic-2');
    state.setMicrophoneVolume(150);
    state.setSpeaker('spk-1');
    state.setSpeakerVolume(40);
    expect(state.snapshot).toEqual({ ...chosen, error: null });
    expect(store.saves.map((s) => s.settings)).toHaveLength(4);
    expect(store.saves[3].settings).toEqual(chosen);
    state.reset();
    state.reset();
    expect(store.saves.slice(4).map((s) => s.settings)).toEqual([DEFAULT_MEDIA_SETTINGS, DEFAULT_MEDIA_SETTINGS]);
  });

  it('reports only the latest failing save', async () => {
    const store = pendingStore();
    const state = new MediaSettingsState(store);
    state.setMicrophoneVolume(120);
    state.setMicrophoneVolume(130);
    store.saves[0].reject();
    await flush();
    expect(state.snapshot.error).toBeNull();
    store.saves[1].reject();
    await flush();
    expect(state.snapshot).toMatchObject({ microphoneVolume: 130, error: MEDIA_SAVE_FAILED });
    state.setSpeakerVolume(50);
    expect(state.snapshot.error).toBeNull();
  });

  it('starts from the stored choice and tells listeners every snapshot', () => {
    const controller = new MediaSettingsController(pendingStore(chosen));
    const heard: unknown[] = [];
    controller.subscribe((s) => heard.push(s.microphoneId));
    controller.start();
    controller.state.setMicrophone('mic-3');
    expect(heard).toEqual(['mic-2', 'mic-2', 'mic-3']);
    controller.shutdown();
  });
});
