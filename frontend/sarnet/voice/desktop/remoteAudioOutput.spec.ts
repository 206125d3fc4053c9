import { afterEach, describe, expect, it } from 'vitest';
import { choose_remote_audio_output, follow_remote_audio_output, mark_played_by_bridge, output_level, played_by_bridge } from './remoteAudioOutput.ts';

const gain = () => ({ gain: { value: -1 } });

describe('remote audio output', () => {
  const unfollow: (() => void)[] = [];
  afterEach(() => {
    unfollow.splice(0).forEach((stop) => stop());
    choose_remote_audio_output({ deafened: false, volume: 1 });
  });

  it.each([
    { deafened: false, volume: 1, level: 1 },
    { deafened: false, volume: 0.35, level: 0.35 },
    { deafened: true, volume: 1, level: 0 },
    { deafened: true, volume: 0.35, level: 0 },
    { deafened: false, volume: 3, level: 1 },
    { deafened: false, volume: -0.5, level: 0 },
    { deafened: false, volume: Number.NaN, level: 0 },
  ])('deafened $deafened at volume $volume plays at $level', ({ deafened, volume, level }) => {
    expect(output_level({ deafened, volume })).toBe(level);
  });

  it('deafen silences every playing track at once and undeafen restores the volume', () => {
    const first = gain();
    const second = gain();
    choose_remote_audio_output({ deafened: false, volume: 0.6 });
    unfollow.push(follow_remote_audio_output(first), follow_remote_audio_output(second));
    expect([first.gain.value, second.gain.value]).toEqual([0.6, 0.6]);

    choose_remote_audio_output({ deafened: true, volume: 0.6 });
    expect([first.gain.value, second.gain.value]).toEqual([0, 0]);

    choose_remote_audio_output({ deafened: false, volume: 0.6 });
    expect([first.gain.value, second.gain.value]).toEqual([0.6, 0.6]);
  });

  it('a track that starts while deafened starts silent', () => {
    choose_remote_audio_output({ deafened: true, volume: 1 });
    const late = gain();
    unfollow.push(follow_remote_audio_output(late));
    expect(late.gain.value).toBe(0);
  });

  it('a track no longer followed keeps its last level', () => {
    const ended = gain();
    follow_remote_audio_output(ended)();
    choose_remote_audio_output({ deafened: true, volume: 1 });
    expect(ended.gain.value).toBe(1);
  });

  it('knows the tracks the bridge plays itself', () => {
    const played = {} as MediaStreamTrack;
    mark_played_by_bridge(played);
    expect(played_by_bridge(played)).toBe(true);
    expect(played_by_bridge({} as MediaStreamTrack)).toBe(false);
  });
});
