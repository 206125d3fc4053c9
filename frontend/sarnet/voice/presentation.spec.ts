import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { FakeAudioContext, resetVoiceFakes } from '../../testing/voiceFakes.ts';
import {
  DEFAULT_PRESENTATION,
  PRESENTATION_KEY,
  load_presentation_settings,
  normalize_presentation_settings,
  presentation_bitrate,
  presentation_constraints,
  presentation_size,
  save_presentation_settings,
} from './presentationSettings.ts';
import { VOICE_SOUNDS, play_voice_sound, share_voice_sound_context, voice_sound_seconds, type VoiceSoundName } from './voiceSounds.ts';
import { MEDIA_NOT_ALLOWED, VOICE_FAILED, media_error_text, voice_error_text } from './voiceErrors.ts';

describe('normalize_presentation_settings', () => {
  it.each([
    { value: { fps: 27, resolution: 900 }, expected: { fps: 24, resolution: 720 } },
    { value: { fps: 45, resolution: 1260 }, expected: { fps: 30, resolution: 1080 } },
    { value: { fps: 1000, resolution: 5000 }, expected: { fps: 120, resolution: 1440 } },
    { value: { fps: -3, resolution: 1259 }, expected: { fps: 15, resolution: 1080 } },
    { value: { fps: '60', resolution: null }, expected: DEFAULT_PRESENTATION },
    { value: { fps: Number.NaN }, expected: DEFAULT_PRESENTATION },
    { value: [60, 720], expected: DEFAULT_PRESENTATION },
    { value: 'fast', expected: DEFAULT_PRESENTATION },
  ])('$value', ({ value, expected }) => {
    expect(normalize_presentation_settings(value)).toEqual(expected);
  });
});

describe('presentation storage', () => {
  it.each<{ name: string; entries: Record<string, string>; loaded: object }>([
    { name: 'nothing stored', entries: {}, loaded: DEFAULT_PRESENTATION },
    { name: 'unreadable JSON', entries: { [PRESENTATION_KEY]: '{fps' }, loaded: DEFAULT_PRESENTATION },
    { name: 'out of range', entries: { [PRESENTATION_KEY]: '{"fps":61,"resolution":700}' }, loaded: { fps: 60, resolution: 720 } },
  ])('loads $name', ({ entries, loaded }) => {
    const storage = new MemoryStorage(entries);
    expect(load_presentation_settings(() => storage)).toEqual(loaded);
  });

  it('saves the two keys in order and ignores a refused write or no storage', () => {
    const storage = new MemoryStorage();
    save_presentation_settings({ resolution: 720, fps: 60 }, () => storage);
    expect(storage.getItem(PRESENTATION_KEY)).toBe('{"fps":60,"resolution":720}');
    storage.failWrites = true;
    expect(() => save_presentation_settings(DEFAULT_PRESENTATION, () => storage)).not.toThrow();
    expect(() => save_presentation_settings(DEFAULT_PRESENTATION, () => undefined)).not.toThrow();
    expect(load_presentation_settings(() => {
      throw new Error('denied');
    })).toEqual(DEFAULT_PRESENTATION);
  });
});

describe('presentation rules', () => {
  it.each([
    [720, 15, 4_800_000], [720, 24, 4_800_000], [720, 30, 6_000_000], [720, 60, 8_100_000], [720, 120, 12_000_000],
    [1080, 15, 9_600_000], [1080, 24, 9_600_000], [1080, 30, 12_000_000], [1080, 60, 16_200_000], [1080, 120, 24_000_000],
    [1440, 15, 14_400_000], [1440, 24, 14_400_000], [1440, 30, 18_000_000], [1440, 60, 24_300_000], [1440, 120, 36_000_000],
  ])('%i lines at %i fps: %i bit/s', (resolution, fps, bitrate) => {
    expect(presentation_bitrate({ fps, resolution })).toBe(bitrate);
  });

  it.each([
    [1440, { width: 2560, height: 1440 }],
    [1080, { width: 1920, height: 1080 }],
    [1079, { width: 1280, height: 720 }],
    [720, { width: 1280, height: 720 }],
  ])('size of %i lines', (resolution, size) => {
    expect(presentation_size(resolution)).toEqual(size);
  });

  it('gives the ideal-and-maximum and the exact forms', () => {
    expect(presentation_constraints({ fps: 60, resolution: 720 })).toEqual({
      frameRate: { ideal: 60, max: 60 },
      height: { ideal: 720, max: 720 },
      width: { ideal: 1280, max: 1280 },
    });
    expect(presentation_constraints({ fps: 15, resolution: 1440 }, true)).toEqual({
      frameRate: { min: 15, ideal: 15, max: 15 },
      height: { min: 1440, ideal: 1440, max: 1440 },
      width: { min: 2560, ideal: 2560, max: 2560 },
    });
  });
});

describe('call sentences', () => {
  it.each([
    { failure: new DOMException('no', 'NotAllowedError'), media: MEDIA_NOT_ALLOWED, voice: 'no' },
    { failure: new Error('Dovrin request failed (500).'), media: 'Dovrin request failed (500).', voice: 'Dovrin request failed (500).' },
    { failure: new Error(''), media: VOICE_FAILED, voice: VOICE_FAILED },
    { failure: 'Authentication is required.', media: VOICE_FAILED, voice: VOICE_FAILED },
    { failure: null, media: VOICE_FAILED, voice: VOICE_FAILED },
  ])('$failure', ({ failure, media, voice }) => {
    expect(media_error_text(failure)).toBe(media);
    expect(voice_error_text(failure)).toBe(voice);
  });
});

describe('play_voice_sound', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetVoiceFakes();
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  });
  const source = () => FakeAudioContext as unknown as new () => AudioContext;

  it('plays every sound on one shared context that closes two seconds after the last sound began', () => {
    const names = Object.keys(VOICE_SOUNDS) as VoiceSoundName[];
    expect(names).toHaveLength(10);
    for (const name of names) play_voice_sound(name, source);
    expect(FakeAudioContext.made).toHaveLength(1);
    const context = FakeAudioContext.made[0]!;
    expect(context.started).toHaveLength(10);
    vi.advanceTimersByTime(1999);
    play_voice_sound('mute', source);
    vi.advanceTimersByTime(1999);
    expect(context.closed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(context.closed).toBe(true);
    play_voice_sound('join', source);
    expect(FakeAudioContext.made).toHaveLength(2);
  });

  it('plays on a shared call context while there is one, never closing it, and on its own again after', () => {
    const call = new FakeAudioContext();
    share_voice_sound_context(() => call as unknown as AudioContext);
    try {
      play_voice_sound('deafen', source);
      play_voice_sound('mute', source);
      expect(FakeAudioContext.made).toEqual([call]);
      expect(call.started).toHaveLength(2);
      vi.advanceTimersByTime(5000);
      expect(call.closed).toBe(false);
    } finally {
      share_voice_sound_context(null);
    }
    play_voice_sound('undeafen', source);
    expect(FakeAudioContext.made).toHaveLength(2);
    expect(call.started).toHaveLength(2);
  });

  it.each(Object.keys(VOICE_SOUNDS) as VoiceSoundName[])('%s starts at once, whatever the context\'s clock reads, and is heard whole', (name) => {
    const call = new FakeAudioContext();
    call.currentTime = 1234;
    share_voice_sound_context(() => call as unknown as AudioContext);
    try {
      play_voice_sound(name, source);
    } finally {
      share_voice_sound_context(null);
    }
    const [played] = call.started;
    expect(played?.when).toBeUndefined();
    const samples = played!.buffer!.getChannelData(0);
    expect(samples.length).toBe(Math.ceil(voice_sound_seconds(name) * 48000));
    const peak = samples.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
    expect(peak).toBeGreaterThan(0.03);
    expect(peak).toBeLessThan(0.05);
    // Its loudest 10 ms, as a recording of the output would read it.
    let loudest = 0;
    for (let at = 0; at + 480 <= samples.length; at += 480) {
      let sum = 0;
      for (let i = at; i < at + 480; i += 1) sum += samples[i]! ** 2;
      loudest = Math.max(loudest, Math.sqrt(sum / 480));
    }
    expect(loudest).toBeGreaterThan(0.01);
  });

  it('does nothing without an audio context and never throws', () => {
    expect(() => play_voice_sound('join', () => undefined)).not.toThrow();
    expect(() =>
      play_voice_sound('join', () => {
        throw new Error('no audio');
      }),
    ).not.toThrow();
  });
});
