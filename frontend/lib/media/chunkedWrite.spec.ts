import { describe, expect, it } from 'vitest';
import { writeInChunks } from './chunkedWrite.ts';

// A shell whose every write waits until the test answers it, so the order of sends and
// answers is the test's to choose.
function fakeShell() {
  const log: string[] = [];
  const open = new Map<number, { resolve: () => void; reject: (error: Error) => void }>();
  const received = new Map<number, number[]>();
  const send = (chunk: Uint8Array, offset: number) =>
    new Promise<void>((resolve, reject) => {
      log.push(`send ${offset}`);
      received.set(offset, [...chunk]);
      open.set(offset, {
        resolve: () => {
          log.push(`done ${offset}`);
          resolve();
        },
        reject: (error) => {
          log.push(`failed ${offset}`);
          reject(error);
        },
      });
    });
  const settled = () => new Promise((done) => setTimeout(done, 0));
  const answer = async (offset: number, error?: Error) => {
    await settled();
    const pending = open.get(offset);
    if (!pending) throw new Error(`chunk ${offset} was never sent (${log.join(', ')})`);
    open.delete(offset);
    if (error) pending.reject(error);
    else pending.resolve();
    await settled();
  };
  return { log, open, received, send, answer, settled };
}

const bytesOf = (size: number) => Uint8Array.from({ length: size }, (_, i) => i % 251);
const reader = (bytes: Uint8Array) => async (offset: number, end: number) => bytes.slice(offset, end);

describe('writeInChunks', () => {
  it('by default sends each chunk after the one before has answered, in ascending order', async () => {
    const shell = fakeShell();
    const writing = writeInChunks({ size: 13, chunkBytes: 4, read: reader(bytesOf(13)), send: shell.send });
    for (const offset of [0, 4, 8, 12]) {
      await shell.settled();
      expect([...shell.open.keys()]).toEqual([offset]);
      await shell.answer(offset);
    }
    await writing;
    expect(shell.log.filter((line) => line.startsWith('send'))).toEqual(['send 0', 'send 4', 'send 8', 'send 12']);
  });

  it('sends the first chunk alone, two at once after it, and the last once all others are written', async () => {
    const shell = fakeShell();
    const bytes = bytesOf(18);
    const writing = writeInChunks({ size: 18, chunkBytes: 4, read: reader(bytes), send: shell.send }, 2);
    await shell.settled();
    expect(shell.log).toEqual(['send 0']);
    await shell.answer(0);
    expect(shell.log).toEqual(['send 0', 'done 0', 'send 4', 'send 8']);
    await shell.answer(4);
    expect(shell.log.slice(-2)).toEqual(['done 4', 'send 12']);
    await shell.answer(12);
    // The last chunk waits for 8, still being written.
    expect(shell.log.slice(-1)).toEqual(['done 12']);
    await shell.answer(8);
    expect(shell.log.slice(-2)).toEqual(['done 8', 'send 16']);
    await shell.answer(16);
    await writing;
    expect([...shell.received.keys()].sort((a, b) => a - b)).toEqual([0, 4, 8, 12, 16]);
    const whole = [0, 4, 8, 12, 16].flatMap((offset) => shell.received.get(offset)!);
    expect(whole).toEqual([...bytes]);
  });

  it.each([
    ['an empty file', 0, [[0, 0]]],
    ['exactly one chunk', 4, [[0, 4]]],
    ['one byte over', 5, [[0, 4], [4, 1]]],
    ['two whole chunks', 8, [[0, 4], [4, 4]]],
  ] as const)('%s goes one chunk at a time', async (_name, size, chunks) => {
    const shell = fakeShell();
    const writing = writeInChunks({ size, chunkBytes: 4, read: reader(bytesOf(size)), send: shell.send });
    for (const [offset] of chunks) {
      await shell.settled();
      expect([...shell.open.keys()]).toEqual([offset]);
      await shell.answer(offset);
    }
    await writing;
    expect([...shell.received].map(([offset, got]) => [offset, got.length])).toEqual(chunks);
  });

  it('stops at a failed chunk, waits for the chunk already sent, and never completes the file', async () => {
    const shell = fakeShell();
    const writing = writeInChunks({ size: 24, chunkBytes: 4, read: reader(bytesOf(24)), send: shell.send }, 2);
    let outcome: unknown = 'pending';
    writing.then(
      () => (outcome = 'written'),
      (error: Error) => (outcome = error.message),
    );
    await shell.answer(0);
    await shell.answer(4, new Error('The video cache could not be written: No space left on device'));
    // Chunk 8 was sent before 4 failed: the failure is told only once 8 has answered.
    expect(outcome).toBe('pending');
    expect(shell.log.slice(-1)).toEqual(['failed 4']);
    await shell.answer(8);
    expect(outcome).toBe('The video cache could not be written: No space left on device');
    expect(shell.log).toEqual(['send 0', 'done 0', 'send 4', 'send 8', 'failed 4', 'done 8']);
  });

  it('reports the earlier of two failures, whatever order they come in', async () => {
    const shell = fakeShell();
    const writing = writeInChunks({ size: 24, chunkBytes: 4, read: reader(bytesOf(24)), send: shell.send }, 2);
    const outcome = writing.catch((error: Error) => error.message);
    await shell.answer(0);
    await shell.answer(8, new Error('second'));
    await shell.answer(4, new Error('first'));
    expect(await outcome).toBe('first');
    expect(shell.log.filter((line) => line.startsWith('send'))).toEqual(['send 0', 'send 4', 'send 8']);
  });

  it.each([
    ['the first chunk', 0],
    ['the last chunk', 8],
  ])('a failure of %s is the write’s failure', async (_name, failing) => {
    const shell = fakeShell();
    const writing = writeInChunks({ size: 10, chunkBytes: 4, read: reader(bytesOf(10)), send: shell.send }, 2);
    const outcome = writing.then(
      () => 'written',
      (error: Error) => error.message,
    );
    for (const offset of [0, 4, 8]) {
      await shell.answer(offset, offset === failing ? new Error('refused') : undefined);
      if (offset === failing) break;
    }
    expect(await outcome).toBe('refused');
    expect(shell.log.filter((line) => line.startsWith('send')).length).toBe(failing / 4 + 1);
  });

  it('a chunk that cannot be read is not sent, and stops the rest', async () => {
    const shell = fakeShell();
    const read = async (offset: number, end: number) => {
      if (offset === 8) throw new Error('The file could not be read.');
      return bytesOf(end - offset);
    };
    const writing = writeInChunks({ size: 24, chunkBytes: 4, read, send: shell.send }, 2);
    const outcome = writing.catch((error: Error) => error.message);
    await shell.answer(0);
    await shell.answer(4);
    expect(await outcome).toBe('The file could not be read.');
    expect(shell.log).toEqual(['send 0', 'done 0', 'send 4', 'done 4']);
  });

  it('reads the next chunk while the one before is on its way, and sends it as soon as that one answers', async () => {
    const shell = fakeShell();
    const bytes = bytesOf(10);
    const read = async (offset: number, end: number) => {
      shell.log.push(`read ${offset}`);
      return bytes.slice(offset, end);
    };
    const writing = writeInChunks({ size: 10, chunkBytes: 4, read, send: shell.send });
    await shell.settled();
    expect(shell.log).toEqual(['read 0', 'read 4', 'send 0']);
    await shell.answer(0);
    expect(shell.log.slice(3)).toEqual(['done 0', 'read 8', 'send 4']);
    await shell.answer(4);
    await shell.answer(8);
    await writing;
    expect([0, 4, 8].flatMap((offset) => shell.received.get(offset)!)).toEqual([...bytes]);
    expect(shell.log.filter((line) => line.startsWith('read'))).toEqual(['read 0', 'read 4', 'read 8']);
  });

  it.each([
    ['a read that fails', true],
    ['a read that never ends', false],
  ])('a chunk that fails stops the write, whatever the chunk read ahead of it does (%s)', async (_name, rejects) => {
    const shell = fakeShell();
    const read = (offset: number, end: number) =>
      offset === 4 ? (rejects ? Promise.reject(new Error('The file could not be read.')) : new Promise<Uint8Array>(() => {})) : Promise.resolve(bytesOf(end - offset));
    const writing = writeInChunks({ size: 12, chunkBytes: 4, read, send: shell.send });
    const outcome = writing.catch((error: Error) => error.message);
    await shell.answer(0, new Error('The video cache could not be written: No space left on device'));
    expect(await outcome).toBe('The video cache could not be written: No space left on device');
    expect(shell.log).toEqual(['send 0', 'failed 0']);
  });
});
