// The speakers of the desktop, where the web view has no output choice of its own: the shell
// lists the audio server's outputs and moves the page's sound to the one chosen. The page
// routes only while something of its own holds audio (a call, the microphone test); once
// nothing does, its sound goes back to the system's default output.
import { failureText } from '../failureText.ts';
import { asRecord, fieldsOf } from '../looseRecord.ts';
import { isDesktopShell, shellBridge } from '../transport/shell.ts';

export interface AudioOutput {
  /** The shell's identifier of the output; opaque to the page. */
  id: string;
  label: string;
}

/** Routes the page's sound while held; the latest route of any standing hold is in force. */
export interface AudioOutputHold {
  /** Answers the output now in force; rejects with an Error carrying the shell's sentence. */
  route(id: string): Promise<string>;
  release(): void;
}

export interface ShellAudioOutputs {
  list(): Promise<AudioOutput[]>;
  hold(): AudioOutputHold;
}

export type ShellInvoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

const FAILED = 'The system did not switch to the selected speakers.';

function as_error(failure: unknown): Error {
  return failure instanceof Error ? failure : new Error(failureText(failure, FAILED));
}

function text_of(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

export function shell_audio_outputs_over(invoke: ShellInvoke): ShellAudioOutputs {
  // Routes run one after another in the order asked, so the last one asked is the one left.
  let queue: Promise<unknown> = Promise.resolve();
  const send = (id: string): Promise<string> => {
    const next = queue.then(
      () => invoke('audio_output_route', { id }),
      () => invoke('audio_output_route', { id }),
    );
    queue = next.catch(() => undefined);
    return next.then(
      (answer) => text_of(asRecord(answer)?.id) ?? id,
      (failure: unknown) => Promise.reject(as_error(failure)),
    );
  };
  const holds: { id: string | null }[] = [];
  return {
    async list() {
      let answer: unknown;
      try {
        answer = await invoke('audio_output_list', {});
      } catch (failure) {
        throw as_error(failure);
      }
      if (!Array.isArray(answer)) return [];
      return answer.flatMap((entry) => {
        const record = fieldsOf(entry);
        const id = text_of(record.id);
        if (!id) return [];
        return [{ id, label: text_of(record.label) ?? '' }];
      });
    },
    hold() {
      const hold: { id: string | null } = { id: null };
      holds.push(hold);
      let released = false;
      return {
        route(id) {
          if (released) return Promise.reject(new Error(FAILED));
          hold.id = id;
          // The latest route comes last in the list: it is the one a release falls back from.
          holds.splice(holds.indexOf(hold), 1);
          holds.push(hold);
          return send(id);
        },
        release() {
          if (released) return;
          released = true;
          holds.splice(holds.indexOf(hold), 1);
          const standing = holds.filter((h) => h.id !== null).at(-1);
          void send(standing?.id ?? '').catch(() => undefined);
        },
      };
    },
  };
}

let shared: ShellAudioOutputs | null | undefined;

/** The shell's outputs, or null outside the desktop shell. */
export function shell_audio_outputs(): ShellAudioOutputs | null {
  if (shared !== undefined) return shared;
  if (!isDesktopShell()) return (shared = null);
  try {
    const bridge = shellBridge();
    shared = shell_audio_outputs_over((name, args) => bridge.invoke(name, args));
  } catch {
    shared = null;
  }
  return shared;
}
