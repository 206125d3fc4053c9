import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/nodeRecords.ts';
import { shell_audio_outputs_over, type ShellInvoke } from './shellAudioOutputs.ts';

function shell(answer: (name: string, args: Record<string, unknown>) => Promise<unknown> = async (_n, args) => ({ id: args.id })) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke: ShellInvoke = (name, args) => {
    calls.push([name, args]);
    return answer(name, args);
  };
  return { outputs: shell_audio_outputs_over(invoke), calls, routes: () => calls.filter(([n]) => n === 'audio_output_route').map(([, a]) => a.id) };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('the shell\'s speakers', () => {
  it('lists the outputs, skipping entries without an identifier', async () => {
    const { outputs } = shell(async () => [{ id: 'sink-a', label: 'Speakers' }, { id: 'sink-b' }, { label: 'no id' }, 'junk', { id: 7 }]);
    expect(await outputs.list()).toEqual([
      { id: 'sink-a', label: 'Speakers' },
      { id: 'sink-b', label: '' },
    ]);
  });

  it('a shell sentence reaches the page as an error with that sentence', async () => {
    const { outputs } = shell(() => Promise.reject('The system did not switch to the selected speakers.'));
    await expect(outputs.hold().route('gone')).rejects.toThrow(/^The system did not switch to the selected speakers\.$/);
    await expect(outputs.list()).rejects.toThrow('The system did not switch to the selected speakers.');
  });

  it('routes while held, falls back to the standing hold on release, and to the default once none stands', async () => {
    const s = shell();
    const call = s.outputs.hold();
    const test = s.outputs.hold();
    expect(await call.route('sink-a')).toBe('sink-a');
    expect(await test.route('sink-b')).toBe('sink-b');
    test.release();
    test.release();
    await settle();
    expect(s.routes()).toEqual(['sink-a', 'sink-b', 'sink-a']);
    call.release();
    await settle();
    expect(s.routes()).toEqual(['sink-a', 'sink-b', 'sink-a', '']);
    await expect(call.route('sink-b')).rejects.toThrow();
  });

  it('sends routes one after another, so the last asked is the one left, even after a failure', async () => {
    const first = deferred<unknown>();
    const answer = vi.fn((_name: string, args: Record<string, unknown>) => (args.id === 'slow' ? first.promise : Promise.resolve({ id: args.id })));
    const s = shell(answer);
    const hold = s.outputs.hold();
    const slow = hold.route('slow');
    const next = hold.route('sink-b');
    await settle();
    expect(s.routes()).toEqual(['slow']);
    first.reject('The system did not switch to the selected speakers.');
    await expect(slow).rejects.toThrow();
    expect(await next).toBe('sink-b');
    expect(s.routes()).toEqual(['slow', 'sink-b']);
  });
});
