import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/nodeRecords.ts';
import { MediaCardState } from './MediaCardState.svelte.ts';
import { DEFAULT_MEDIA_SETTINGS, type MediaSettings } from './MediaSettings.ts';
import { NO_ENUMERATION, NO_OUTPUT_ROUTING, PERMISSION_DENIED, type MediaDevicesLike } from './mediaDevices.ts';

function stream(deviceId: string) {
  const track = { label: deviceId, stop: vi.fn(), getSettings: () => ({ deviceId }), applyConstraints: vi.fn(async () => undefined) };
  return { stream: { getAudioTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream, track };
}

const device = (kind: MediaDeviceKind, deviceId: string) => ({ kind, deviceId, label: deviceId, groupId: '' }) as MediaDeviceInfo;

function card(options: { selected?: Partial<MediaSettings>; open?: (id: string) => Promise<MediaStream>; listed?: MediaDeviceInfo[]; enumerate?: boolean } = {}) {
  let settings: MediaSettings = { ...DEFAULT_MEDIA_SETTINGS, ...options.selected };
  const opened: string[] = [];
  const media: MediaDevicesLike = {
    getUserMedia: async (constraints) => {
      const exact = ((constraints.audio as MediaTrackConstraints).deviceId as { exact?: string } | undefined)?.exact ?? '';
      opened.push(exact);
      return options.open ? options.open(exact) : stream(exact).stream;
    },
    getSupportedConstraints: () => ({ deviceId: true }),
  };
  if (options.enumerate !== false) media.enumerateDevices = async () => options.listed ?? [device('audioinput', 'mic-1'), device('audiooutput', 'spk-1')];
  const onMicrophone = vi.fn((id: string) => (settings = { ...settings, microphoneId: id }));
  const onSpeaker = vi.fn((id: string) => (settings = { ...settings, speakerId: id }));
  const state = new MediaCardState(media, { settings: () => settings, onMicrophone, onSpeaker });
  return { state, opened, onMicrophone, onSpeaker, settings: () => settings };
}

const refused = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));

describe('the device access check', () => {
  it('a selected microphone that cannot be opened falls back to the default and shows why', async () => {
    const c = card({ selected: { microphoneId: 'gone' }, open: (id) => (id === 'gone' ? Promise.reject(new Error('Requested device not found')) : Promise.resolve(stream(id).stream)) });
    await c.state.check();
    expect(c.opened).toEqual(['gone', '']);
    expect(c.onMicrophone).toHaveBeenCalledWith('');
    expect([c.state.access, c.state.error]).toEqual(['ready', 'Requested device not found']);
  });

  it('prunes selections only from a list taken with access', async () => {
    const denied = card({ selected: { microphoneId: 'mic-9', speakerId: 'spk-9' }, open: refused, listed: [device('audioinput', ''), device('audiooutput', '')] });
    await denied.state.check();
    expect([denied.state.access, denied.state.error]).toEqual(['denied', PERMISSION_DENIED]);
    expect(denied.onSpeaker).not.toHaveBeenCalled();
    expect(denied.settings().speakerId).toBe('spk-9');

    const granted = card({ selected: { speakerId: 'spk-9' } });
    await granted.state.check();
    expect(granted.onSpeaker).toHaveBeenCalledWith('');
    expect(granted.state.error).toBeNull();
  });

  it('a check overtaken by a newer one or by the card going away changes nothing', async () => {
    const first = deferred<MediaStream>();
    const answers = [first.promise];
    const c = card({ open: (id) => answers.shift() ?? Promise.resolve(stream(id).stream) });
    const old = c.state.check();
    await c.state.check();
    const late = stream('late');
    first.resolve(late.stream);
    await old;
    expect(late.track.stop).toHaveBeenCalled();
    expect(c.state.access).toBe('ready');

    const pending = deferred<MediaStream>();
    const d = card({ open: () => pending.promise });
    const checking = d.state.check();
    d.state.destroy();
    pending.reject(new DOMException('denied', 'NotAllowedError'));
    await checking;
    expect([d.state.access, d.state.error]).toEqual(['checking', null]);
  });

  it('without device listing the card says so', async () => {
    const c = card({ enumerate: false });
    await c.state.list();
    expect(c.state.error).toBe(NO_ENUMERATION);
  });
});

describe('device switches', () => {
  it('a microphone that fails to open keeps the old selection and shows the failure', async () => {
    const c = card({ open: (id) => (id === 'mic-2' ? Promise.reject(new Error('Could not start audio source')) : Promise.resolve(stream(id).stream)) });
    await c.state.check();
    await c.state.switchMicrophone('mic-2');
    expect(c.onMicrophone).not.toHaveBeenCalled();
    expect([c.state.error, c.state.switching]).toEqual(['Could not start audio source', null]);
    await c.state.switchMicrophone('mic-1');
    expect(c.onMicrophone).toHaveBeenCalledWith('mic-1');
  });

  it('speakers without output routing: the unsupported sentence and the old selection kept', async () => {
    const c = card({ selected: { speakerId: 'spk-1' } });
    c.state.monitor = { srcObject: null, volume: 1, play: async () => undefined, pause: () => undefined };
    await c.state.switchSpeaker('spk-2');
    expect([c.state.error, c.settings().speakerId]).toEqual([NO_OUTPUT_ROUTING, 'spk-1']);
  });
});
