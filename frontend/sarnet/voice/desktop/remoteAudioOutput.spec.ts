import { afterEach, describe, expect, it } from 'vitest';
import type { ShellAudioOutputs } from '../../../lib/media/shellAudioOutputs.ts';
import {
  choose_remote_audio_output,
  follow_remote_audio_output,
  mark_played_by_bridge,
  output_level,
  played_by_bridge,
  route_remote_audio_through,
} from './remoteAudioOutput.ts';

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

describe('the speakers of remote audio played by the bridge', () => {
  function fakeShell() {
    const routes: string[] = [];
    const releases: number[] = [];
    let holds = 0;
    const outputs: ShellAudioOutputs = {
      list: async () => [],
      hold: () => {
        const number = ++holds;
        return {
          route: async (id) => {
            routes.push(id);
            return id;
          },
          release: () => releases.push(number),
        };
      },
    };
    return { outputs, routes, releases, holds: () => holds };
  }

  afterEach(() => {
    choose_remote_audio_output({ deafened: false, volume: 1 });
    route_remote_audio_through(() => null);
  });

  it('routes to the chosen speakers while a remote track plays, follows a new choice, and lets go after the last track', () => {
    const shell = fakeShell();
    route_remote_audio_through(() => shell.outputs);
    choose_remote_audio_output({ deafened: false, volume: 1, speakerId: 'sink-b' });
    expect(shell.holds()).toBe(0);

    const first = follow_remote_audio_output(gain());
    const second = follow_remote_audio_output(gain());
    expect(shell.routes).toEqual(['sink-b']);
    // Volume and deafen do not route again.
    choose_remote_audio_output({ deafened: true, volume: 0.5, speakerId: 'sink-b' });
    expect(shell.routes).toEqual(['sink-b']);
    choose_remote_audio_output({ deafened: false, volume: 1, speakerId: '' });
    expect(shell.routes).toEqual(['sink-b', '']);

    first();
    expect(shell.releases).toEqual([]);
    second();
    expect(shell.releases).toEqual([1]);
    expect(shell.holds()).toBe(1);
  });
});
