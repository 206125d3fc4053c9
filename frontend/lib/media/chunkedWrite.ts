// Writing a file to the shell in chunks. Reading the next chunk's bytes overlaps the sending of
// the one before. With more than one chunk in flight, the web view's delivery of one request
// body also overlaps the disk's write of the one before; two rules of the shell's writers bound
// that: the chunk at offset 0 starts the file afresh (so it is written alone, before any other),
// and the chunk that reaches the end completes the file (so it is sent only once every other
// chunk has been confirmed).

export interface ChunkedWrite {
  /** The file's size in bytes; a file of 0 bytes is sent as one empty chunk. */
  size: number;
  chunkBytes: number;
  /** The bytes from `offset` up to `end`, read once the chunk before them is being sent. */
  read(offset: number, end: number): Promise<Uint8Array>;
  /** Sends one chunk; resolves when the shell has written it, rejects when it has not. */
  send(chunk: Uint8Array, offset: number): Promise<unknown>;
}

/**
 * The client's writes keep one chunk in flight: the shell's writers hold no lock per file, and
 * the chunks of one file going one after another, in ascending order, is what keeps two writes
 * of it apart. A higher count overlaps the web view's delivery of one chunk with the disk's
 * write of the one before (the chunk benchmark measures both ways).
 */
export const CHUNKS_IN_FLIGHT = 1;

/**
 * Resolves once every chunk is written. The first failure, in the file's order, stops the
 * chunks not yet sent and is thrown only after every chunk already sent has answered, so
 * nothing of this file is still being written when the caller hears of it.
 */
export async function writeInChunks(write: ChunkedWrite, inFlight = CHUNKS_IN_FLIGHT): Promise<void> {
  const { size, chunkBytes, read, send } = write;
  const readAt = async (offset: number) => read(offset, Math.min(offset + chunkBytes, size));
  // The next chunk's bytes are read while the chunk before is on its way, so reading the
  // file does not add to each chunk's time. Its failure is told when that chunk's turn comes;
  // a write stopped before then never hears of it.
  let ahead: { offset: number; bytes: Promise<Uint8Array> } | undefined;
  const bytesAt = (offset: number) => {
    const bytes = ahead?.offset === offset ? ahead.bytes : readAt(offset);
    const next = offset + chunkBytes;
    ahead = next < size ? { offset: next, bytes: readAt(next) } : undefined;
    ahead?.bytes.catch(() => undefined);
    return bytes;
  };
  const sendAt = async (offset: number) => send(await bytesAt(offset), offset);
  await sendAt(0);
  if (size <= chunkBytes) return;
  const last = Math.floor((size - 1) / chunkBytes) * chunkBytes;
  const sent: Promise<unknown>[] = [];
  let failed: { error: unknown } | undefined;
  // Set by any failure as soon as it is known, so no chunk starts after it; `failed` keeps
  // the earliest in the file's order, learnt as the answers are taken in order.
  let stopping = false;
  const settleOldest = async () => {
    const oldest = sent.shift()!;
    try {
      await oldest;
    } catch (error) {
      failed ??= { error };
    }
  };
  for (let offset = chunkBytes; offset < last && !stopping; offset += chunkBytes) {
    if (sent.length >= inFlight) {
      await settleOldest();
      if (failed || stopping) break;
    }
    const answer = sendAt(offset);
    answer.catch(() => (stopping = true));
    sent.push(answer);
  }
  while (sent.length > 0) await settleOldest();
  if (failed) throw failed.error;
  await sendAt(last);
}
