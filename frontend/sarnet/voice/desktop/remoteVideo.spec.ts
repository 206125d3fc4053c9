import { describe, expect, it } from 'vitest';
import { KEY_FRAME_ASK_MS, MOST_QUEUED_FRAMES, RemoteVideoFeed, vp8_key_frame } from './remoteVideo.ts';

// A VP8 key frame's first bytes: the tag (bit 0 clear), the start code, a 320×240 size.
const KEY = Uint8Array.from([0x50, 0x2a, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xf0, 0x00, 7, 7]);
const DELTA = Uint8Array.from([0x31, 0x02, 0x00, 9, 9, 9, 9]);

function rig() {
  const decoders: { chunks: { type: string; timestamp: number }[]; queue: number; closed: boolean; fail: () => void }[] = [];
  const seen = { asks: [] as number[], clock: 0 };
  const feed = new RemoteVideoFeed({
    decoder: (failed) => {
      const decoder = {
        chunks: [] as { type: string; timestamp: number }[],
        queue: 0,
        closed: false,
        fail: failed,
        get decodeQueueSize() {
          return this.queue;
        },
        decode(chunk: EncodedVideoChunk) {
          if (this.closed) throw new DOMException('closed', 'InvalidStateError');
          this.chunks.push({ type: chunk.type, timestamp: chunk.timestamp });
        },
        close() {
          this.closed = true;
        },
      };
      decoders.push(decoder);
      return decoder;
    },
    chunk: (init) => ({ type: init.type, timestamp: init.timestamp }) as EncodedVideoChunk,
    askKeyFrame: () => seen.asks.push(seen.clock),
    now: () => seen.clock,
  });
  return { feed, decoders, seen };
}

describe('a VP8 frame told as a key frame', () => {
  it.each([
    { name: 'a key frame', bytes: KEY, key: true },
    { name: 'an inter frame', bytes: DELTA, key: false },
    { name: 'a key frame tag without the start code', bytes: Uint8Array.from([0x50, 0x2a, 0x00, 1, 2, 3, 4, 5, 6, 7]), key: false },
    { name: 'a key frame cut short', bytes: KEY.subarray(0, 6), key: false },
    { name: 'nothing', bytes: new Uint8Array(0), key: false },
  ])('$name', ({ bytes, key }) => {
    expect(vp8_key_frame(bytes)).toBe(key);
  });
});

describe('remote VP8 frames fed to the page’s decoder', () => {
  it('asks for a key frame when the socket opens and drops inter frames until one comes', () => {
    const { feed, decoders, seen } = rig();
    feed.opened();
    expect(seen.asks).toEqual([0]);
    feed.push(DELTA);
    feed.push(DELTA);
    expect(decoders).toHaveLength(0);
    feed.push(KEY);
    feed.push(DELTA);
    expect(decoders).toHaveLength(1);
    expect(decoders[0]!.chunks.map((c) => c.type)).toEqual(['key', 'delta']);
    const [first, second] = decoders[0]!.chunks;
    expect(second!.timestamp).toBeGreaterThan(first!.timestamp);
  });

  it('asks again while waiting, at most once a second', () => {
    const { feed, seen } = rig();
    feed.opened();
    for (let t = 0; t <= 2500; t += 100) {
      seen.clock = t;
      feed.push(DELTA);
    }
    expect(seen.asks).toEqual([0, KEY_FRAME_ASK_MS, 2 * KEY_FRAME_ASK_MS]);
  });

  it('starts a new decoder at the next key frame after a failure, asking for it at once', () => {
    const { feed, decoders, seen } = rig();
    feed.push(KEY);
    seen.clock = 10;
    decoders[0]!.fail();
    expect(decoders[0]!.closed).toBe(true);
    expect(seen.asks).toEqual([10]);
    feed.push(DELTA);
    expect(decoders).toHaveLength(1);
    feed.push(KEY);
    feed.push(DELTA);
    expect(decoders).toHaveLength(2);
    expect(decoders[1]!.chunks.map((c) => c.type)).toEqual(['key', 'delta']);
  });

  it('treats a decoder that throws on a frame as failed', () => {
    const { feed, decoders, seen } = rig();
    feed.push(KEY);
    decoders[0]!.closed = true;
    feed.push(DELTA);
    expect(seen.asks).toHaveLength(1);
    feed.push(KEY);
    expect(decoders).toHaveLength(2);
    expect(decoders[1]!.chunks.map((c) => c.type)).toEqual(['key']);
  });

  it('behind a decoder that fell behind, drops inter frames and waits for a key frame', () => {
    const { feed, decoders, seen } = rig();
    feed.push(KEY);
    decoders[0]!.queue = MOST_QUEUED_FRAMES;
    feed.push(DELTA);
    expect(seen.asks).toHaveLength(1);
    decoders[0]!.queue = 0;
    // Caught up, but the dropped frame's followers cannot be decoded without it.
    feed.push(DELTA);
    expect(decoders[0]!.chunks.map((c) => c.type)).toEqual(['key']);
    feed.push(KEY);
    expect(decoders[0]!.chunks.map((c) => c.type)).toEqual(['key', 'key']);
  });

  it('takes nothing once closed, and closes its decoder', () => {
    const { feed, decoders, seen } = rig();
    feed.push(KEY);
    feed.close();
    expect(decoders[0]!.closed).toBe(true);
    feed.push(KEY);
    decoders[0]!.fail();
    expect(decoders).toHaveLength(1);
    expect(seen.asks).toEqual([]);
  });
});
