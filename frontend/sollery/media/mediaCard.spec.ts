import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/nodeRecords.ts';
import { MediaCardState } from './MediaCardState.svelte.ts';
import { DEFAULT_MEDIA_SETTINGS, type MediaSettings } from './MediaSettings.ts';
import type { ShellAudioOutputs } from '../../lib/media/shellAudioOutputs.ts';
import { NO_ENUMERATION, NO_OUTPUT_ROUTING, OUTPUT_NOT_SWITCHED, PERMISSION_DENIED, type MediaDevicesLike } from './mediaDevices.ts';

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

describe('the desktop shell\'s speakers', () => {
  // The shell's side: its outputs, which of them exist now, and what it was asked.
  function desktopCard(options: { outputs?: { id: string; label: string }[]; noServer?: boolean; selected?: Partial<MediaSettings>; monitorNeverResumes?: boolean } = {}) {
    let settings: MediaSettings = { ...DEFAULT_MEDIA_SETTINGS, ...options.selected };
    const sinks = options.outputs ?? [{ id: 'sink-a', label: 'Speakers' }, { id: 'sink-b', label: 'USB Headset' }];
    const asked: string[] = [];
    const released: number[] = [];
    let holds = 0;
    const refuse = (id: string) =>
      options.noServer ? NO_OUTPUT_ROUTING : id !== '' && !sinks.some((s) => s.id === id) ? OUTPUT_NOT_SWITCHED : null;
    const outputs: ShellAudioOutputs = {
      list: async () => (options.noServer ? Promise.reject(new Error(NO_OUTPUT_ROUTING)) : sinks),
      hold: () => {
        const number = ++holds;
        return {
          route: async (id) => {
            asked.push(id);
            const sentence = refuse(id);
            if (sentence) throw new Error(sentence);
            return id;
          },
          release: () => released.push(number),
        };
      },
    };
    const contexts: { destination: object; connected: object[]; closed: boolean }[] = [];
    const audio = () => {
      const node = (): AudioNode => {
        const n = {
          context,
          connect: (to: object) => (to === context.destination ? context.connected.push(n) : undefined),
          disconnect: (to?: object) => {
            if (to === undefined) context.connected = context.connected.filter((c) => c !== n);
          },
        };
        return n as unknown as AudioNode;
      };
      const context = {
        destination: {},
        connected: [] as object[],
        closed: false,
        currentTime: 0,
        createMediaStreamSource: node,
        createGain: () => Object.assign(node(), { gain: { value: 1, setTargetAtTime: () => undefined } }),
        createAnalyser: () => Object.assign(node(), { fftSize: 0, getByteTimeDomainData: () => undefined }),
        createDelay: () => Object.assign(node(), { delayTime: { value: 0 } }),
        createMediaStreamDestination: () => {
          const track = { kind: 'audio' };
          return Object.assign(node(), { stream: { id: 'monitor', getAudioTracks: () => [track], getTracks: () => [track] } });
        },
        // Without an audio server a context's resume never settles; the test's own context is
        // the first one made, the monitor's the second.
        resume: () => (options.monitorNeverResumes && contexts.length > 1 ? new Promise<undefined>(() => undefined) : Promise.resolve(undefined)),
        suspend: async () => undefined,
        close: async () => void (context.closed = true),
      };
      contexts.push(context);
      return context as unknown as AudioContext;
    };
    const media: MediaDevicesLike = {
      getUserMedia: async () => stream('mic-1').stream,
      getSupportedConstraints: () => ({ deviceId: true }),
      // The web view's own outputs cannot be routed to: the shell's take their place.
      enumerateDevices: async () => [device('audioinput', 'mic-1'), device('audiooutput', 'webkit-default')],
    };
    const onSpeaker = vi.fn((id: string) => (settings = { ...settings, speakerId: id }));
    const state = new MediaCardState(media, { settings: () => settings, onMicrophone: () => undefined, onSpeaker }, audio, outputs);
    return { state, asked, released, contexts, onSpeaker, settings: () => settings };
  }

  it('lists the shell\'s outputs as the speakers, in place of the web view\'s', async () => {
    const c = desktopCard();
    await c.state.check();
    expect(c.state.speakers.map((d) => [d.deviceId, d.label])).toEqual([
      ['sink-a', 'Speakers'],
      ['sink-b', 'USB Headset'],
    ]);
    expect(c.state.microphones.map((d) => d.deviceId)).toEqual(['mic-1']);
    // Without an audio server the list is empty, and nothing else fails.
    const none = desktopCard({ noServer: true });
    await none.state.check();
    expect([none.state.speakers, none.state.error]).toEqual([[], null]);
  });

  it.each([
    { name: 'an output that exists is chosen', to: 'sink-b', noServer: false, error: null, chosen: 'sink-b' },
    { name: 'an output that went away keeps the old choice', to: 'sink-gone', noServer: false, error: OUTPUT_NOT_SWITCHED, chosen: 'sink-a' },
    { name: 'no audio server keeps the old choice', to: 'sink-b', noServer: true, error: NO_OUTPUT_ROUTING, chosen: 'sink-a' },
  ])('switching speakers: $name', async ({ to, noServer, error, chosen }) => {
    const c = desktopCard({ noServer, selected: { speakerId: 'sink-a' } });
    await c.state.switchSpeaker(to);
    expect([c.state.error, c.settings().speakerId, c.state.switching]).toEqual([error, chosen, null]);
    expect(c.asked).toEqual([to]);
    // Nothing of the page's was playing: the route is let go at once.
    expect(c.released).toEqual([1]);
  });

  it('the microphone test plays its monitor in the test\'s own audio context, routed to the chosen speakers while it runs', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1);
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    try {
      const c = desktopCard({ selected: { speakerId: 'sink-b' } });
      await c.state.check();
      await c.state.toggleTest();
      expect([c.state.testing, c.state.error]).toEqual([true, null]);
      expect(c.asked).toEqual(['sink-b']);
      expect(c.released).toEqual([]);
      // One context: the monitor plays the test's sound where it is made, not through a
      // stream read back into a second context (which this web view has played as silence).
      expect(c.contexts.length).toBe(1);
      const context = c.contexts[0]!;
      expect(context.connected.length).toBe(1);

      c.state.follow({ ...c.settings(), speakerId: 'sink-a' });
      await Promise.resolve();
      expect(c.asked).toEqual(['sink-b', 'sink-a']);

      c.state.stopTest();
      expect(c.released).toEqual([1]);
      expect(context.connected).toEqual([]);
      await Promise.resolve();
      expect(context.closed).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('without an audio server the test runs on the system output: the default needs no route, and the monitor is not waited for', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1);
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    try {
      const c = desktopCard({ noServer: true, monitorNeverResumes: true });
      await c.state.toggleTest();
      expect([c.state.testing, c.state.error]).toEqual([true, null]);
      expect(c.asked).toEqual(['']);
      c.state.stopTest();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('the test stops with the sentence when the chosen speakers went away', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1);
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    try {
      const c = desktopCard({ selected: { speakerId: 'sink-gone' } });
      await c.state.toggleTest();
      expect([c.state.testing, c.state.error]).toEqual([false, OUTPUT_NOT_SWITCHED]);
      expect(c.released).toEqual([1]);
      expect(c.contexts.every((context) => context.closed)).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
