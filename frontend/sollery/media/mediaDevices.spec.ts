import { describe, expect, it, vi } from 'vitest';
import {
  DEVICE_FAILED,
  NO_AUDIO_TRACK,
  NO_CAPTURE,
  NO_DEVICE_CHOICE,
  NO_OUTPUT_ROUTING,
  OUTPUT_NOT_SWITCHED,
  PERMISSION_DENIED,
  media_failure_text,
  microphone_level,
  open_microphone,
  switch_speaker,
  type MediaDevicesLike,
} from './mediaDevices.ts';

interface FakeTrack {
  label: string;
  reports: Array<string | undefined>;
  stop: ReturnType<typeof vi.fn>;
  applyConstraints: ReturnType<typeof vi.fn>;
  getSettings(): { deviceId?: string };
}

/** A track that reports the devices of `reports` in turn, the last one from then on. */
function track(label: string, ...reports: Array<string | undefined>): FakeTrack {
  const fake: FakeTrack = {
    label,
    reports,
    stop: vi.fn(),
    applyConstraints: vi.fn(async () => {
      if (fake.reports.length > 1) fake.reports.shift();
    }),
    getSettings: () => ({ deviceId: fake.reports[0] }),
  };
  return fake;
}

function devices(tracks: FakeTrack[], options: { deviceIdConstraint?: boolean } = {}) {
  const asked: MediaStreamConstraints[] = [];
  const stream = { getAudioTracks: () => tracks, getTracks: () => tracks } as unknown as MediaStream;
  const fake: MediaDevicesLike = {
    getUserMedia: vi.fn(async (constraints: MediaStreamConstraints) => {
      asked.push(constraints);
      return stream;
    }),
    getSupportedConstraints: () => ({ deviceId: options.deviceIdConstraint ?? true }),
  };
  return { fake, asked };
}

describe('opening a microphone', () => {
  it.each<[string, () => { fake: MediaDevicesLike | undefined; tracks: FakeTrack[] }, string, string | { deviceId: string; label: string }, number]>([
    ['no capture interface', () => ({ fake: undefined, tracks: [] }), '', NO_CAPTURE, 0],
    ['a device on a system without device constraints', () => {
      const tracks = [track('Mic', 'mic-1')];
      return { fake: devices(tracks, { deviceIdConstraint: false }).fake, tracks };
    }, 'mic-1', NO_DEVICE_CHOICE, 0],
    ['no audio track', () => ({ fake: devices([]).fake, tracks: [] }), '', NO_AUDIO_TRACK, 0],
    ['another device twice', () => {
      const tracks = [track('Mock audio device 1', 'mic-1', 'mic-1')];
      return { fake: devices(tracks).fake, tracks };
    }, 'mic-2', 'The system opened “Mock audio device 1” instead of the selected microphone.', 1],
    ['another device without a label', () => {
      const tracks = [track('', 'mic-1')];
      return { fake: devices(tracks).fake, tracks };
    }, 'mic-2', 'The system opened “System default” instead of the selected microphone.', 1],
    ['the right device on the second ask', () => {
      const tracks = [track('Headset', 'mic-1', 'mic-2')];
      return { fake: devices(tracks).fake, tracks };
    }, 'mic-2', { deviceId: 'mic-2', label: 'Headset' }, 0],
    ['"default" accepted whatever the track reports', () => {
      const tracks = [track('Built-in', 'hw-7')];
      return { fake: devices(tracks).fake, tracks };
    }, 'default', { deviceId: 'hw-7', label: 'Built-in' }, 0],
    ['a track that names no device', () => {
      const tracks = [track('', undefined)];
      return { fake: devices(tracks).fake, tracks };
    }, 'mic-3', { deviceId: 'mic-3', label: 'System default' }, 0],
  ])('%s', async (_name, setup, deviceId, outcome, stops) => {
    const { fake, tracks } = setup();
    const opening = open_microphone(fake, deviceId);
    if (typeof outcome === 'string') await expect(opening).rejects.toThrow(outcome);
    else expect(await opening).toMatchObject(outcome);
    expect(tracks.reduce((n, t) => n + t.stop.mock.calls.length, 0)).toBe(stops);
  });

  it('asks for audio only with the three filters on, and for exactly the chosen device', async () => {
    const { fake, asked } = devices([track('Mic', 'mic-1')]);
    await open_microphone(fake, 'mic-1');
    await open_microphone(fake, '');
    expect(asked).toEqual([
      { audio: { autoGainControl: true, echoCancellation: true, noiseSuppression: true, deviceId: { exact: 'mic-1' } }, video: false },
      { audio: { autoGainControl: true, echoCancellation: true, noiseSuppression: true }, video: false },
    ]);
  });

  it('a second ask that fails stops the stream and fails with its own error', async () => {
    const tracks = [track('Mic', 'mic-1')];
    tracks[0]!.applyConstraints.mockRejectedValueOnce(new Error('OverconstrainedError'));
    await expect(open_microphone(devices(tracks).fake, 'mic-2')).rejects.toThrow('OverconstrainedError');
    expect(tracks[0]!.stop).toHaveBeenCalledTimes(1);
  });
});

describe('failure texts', () => {
  it.each<[string, unknown, string]>([
    ['a refusal', new DOMException('Permission denied', 'NotAllowedError'), PERMISSION_DENIED],
    ['a refusal without a message', { name: 'NotAllowedError' }, PERMISSION_DENIED],
    ['a device error with a message', new DOMException('Could not start audio source', 'NotReadableError'), 'Could not start audio source'],
    ['an error without a message', new Error(''), DEVICE_FAILED],
    ['a bare text', 'nope', DEVICE_FAILED],
    ['nothing', undefined, DEVICE_FAILED],
  ])('%s', (_name, failure, text) => expect(media_failure_text(failure)).toBe(text));
});

describe('the microphone level', () => {
  const sine = (amplitude: number) => Uint8Array.from({ length: 256 }, (_, i) => Math.round(128 + amplitude * Math.sin((2 * Math.PI * i) / 32)));
  it.each<[string, Uint8Array, number]>([
    ['silence', new Uint8Array(256).fill(128), 0],
    ['full scale is capped', Uint8Array.from({ length: 256 }, (_, i) => (i % 2 ? 255 : 0)), 100],
    // RMS of a sine of amplitude 16/128 is 0.125 / √2 ≈ 0.0884; × 310 ≈ 27.
    ['a quiet sine', sine(16), 27],
    ['no samples', new Uint8Array(0), 0],
  ])('%s', (_name, samples, level) => expect(microphone_level(samples)).toBe(level));
});

describe('switching the speakers', () => {
  function monitor(behaviour: (id: string) => string | Error) {
    const state = { sinkId: '' };
    return {
      get sinkId() {
        return state.sinkId;
      },
      setSinkId: vi.fn(async (id: string) => {
        const result = behaviour(id);
        if (result instanceof Error) throw result;
        state.sinkId = result;
      }),
    };
  }

  it('without output routing: the unsupported sentence, nothing asked', async () => {
    await expect(switch_speaker({}, {}, 'spk-2')).rejects.toThrow(NO_OUTPUT_ROUTING);
  });

  it('routes the monitor and answers the device used', async () => {
    expect(await switch_speaker(monitor((id) => id), {}, 'spk-2')).toBe('spk-2');
  });

  it('a refused identifier goes through the system chooser when there is one', async () => {
    const out = monitor((id) => (id === 'spk-2' ? new DOMException('no', 'NotFoundError') : id));
    const selectAudioOutput = vi.fn(async () => ({ deviceId: 'spk-granted' }) as MediaDeviceInfo);
    expect(await switch_speaker(out, { selectAudioOutput }, 'spk-2')).toBe('spk-granted');
    expect(selectAudioOutput).toHaveBeenCalledWith({ deviceId: 'spk-2' });
    await expect(switch_speaker(out, {}, 'spk-2')).rejects.toThrow('no');
  });

  it('a monitor that plays elsewhere did not switch', async () => {
    await expect(switch_speaker(monitor(() => 'spk-other'), {}, 'spk-2')).rejects.toThrow(OUTPUT_NOT_SWITCHED);
  });
});
