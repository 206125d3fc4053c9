import { describe, expect, it } from 'vitest';
import { DEFAULT_BITRATE, ENCODED_TAG, EncodedVideoSender } from './sentVideo.ts';

function rig() {
  const made: {
    configs: VideoEncoderConfig[];
    keys: boolean[];
    queue: number;
    closed: boolean;
    throws: boolean;
    output: (chunk: EncodedVideoChunk) => void;
    fail: () => void;
  }[] = [];
  const sent: Uint8Array[] = [];
  const sender = new EncodedVideoSender({
    encoder: (output, failed) => {
      const encoder = {
        configs: [] as VideoEncoderConfig[],
        keys: [] as boolean[],
        queue: 0,
        closed: false,
        throws: false,
        output,
        fail: failed,
        get encodeQueueSize() {
          return this.queue;
        },
        configure(config: VideoEncoderConfig) {
          this.configs.push(config);
        },
        encode(_frame: VideoFrame, options?: VideoEncoderEncodeOptions) {
          if (this.throws) throw new DOMException('closed', 'InvalidStateError');
          this.keys.push(options?.keyFrame ?? false);
        },
        close() {
          this.closed = true;
        },
      };
      made.push(encoder);
      return encoder;
    },
    send: (message) => sent.push(new Uint8Array(message)),
  });
  const frame = {} as VideoFrame;
  return { sender, made, sent, frame };
}

const chunk = (bytes: number[]) =>
  ({ byteLength: bytes.length, copyTo: (d: Uint8Array) => d.set(bytes) }) as unknown as EncodedVideoChunk;

describe('camera frames encoded in the page', () => {
  it('starts with a key frame, then sends inter frames until the shell asks for a key frame', () => {
    const { sender, made, frame } = rig();
    for (let i = 0; i < 3; i += 1) expect(sender.encode(frame, 1280, 720, 30)).toBe(true);
    sender.askKeyFrame();
    sender.encode(frame, 1280, 720, 30);
    sender.encode(frame, 1280, 720, 30);
    expect(made).toHaveLength(1);
    expect(made[0]!.keys).toEqual([true, false, false, true, false]);
    expect(made[0]!.configs).toEqual([{ codec: 'vp8', width: 1280, height: 720, bitrate: DEFAULT_BITRATE, framerate: 30, latencyMode: 'realtime' }]);
  });

  it.each([
    { name: 'a new size', change: (s: EncodedVideoSender) => s, size: [640, 360], bitrate: DEFAULT_BITRATE },
    { name: 'a bitrate cap', change: (s: EncodedVideoSender) => s.setBitrate(500_000), size: [1280, 720], bitrate: 500_000 },
  ])('configures again with a key frame for $name', ({ change, size, bitrate }) => {
    const { sender, made, frame } = rig();
    sender.encode(frame, 1280, 720, 30);
    sender.encode(frame, 1280, 720, 30);
    change(sender);
    sender.encode(frame, size[0]!, size[1]!, 30);
    expect(made[0]!.configs).toHaveLength(2);
    expect(made[0]!.configs[1]).toMatchObject({ width: size[0], height: size[1], bitrate });
    expect(made[0]!.keys).toEqual([true, false, true]);
  });

  it('skips a frame while the encoder holds two', () => {
    const { sender, made, frame } = rig();
    sender.encode(frame, 1280, 720, 30);
    made[0]!.queue = 2;
    expect(sender.encode(frame, 1280, 720, 30)).toBe(false);
    expect(made[0]!.keys).toEqual([true]);
  });

  it('hands each encoded frame to the socket behind its tag', () => {
    const { sender, made, sent, frame } = rig();
    sender.encode(frame, 1280, 720, 30);
    made[0]!.output(chunk([9, 8, 7]));
    expect(sent).toEqual([Uint8Array.from([...ENCODED_TAG, 9, 8, 7])]);
    // The tag reads as a width larger than any raw frame the shell takes.
    expect(new DataView(sent[0]!.buffer).getUint32(0, true)).toBeGreaterThan(8192);
  });

  it.each([
    { name: 'its error', fault: (e: { fail: () => void; throws: boolean }) => e.fail() },
    { name: 'a frame it throws on', fault: (e: { fail: () => void; throws: boolean }) => (e.throws = true) },
  ])('after $name, stops and leaves frames to the raw road', ({ fault }) => {
    const { sender, made, sent, frame } = rig();
    sender.encode(frame, 1280, 720, 30);
    fault(made[0]!);
    sender.encode(frame, 1280, 720, 30);
    expect(sender.failed).toBe(true);
    expect(made[0]!.closed).toBe(true);
    expect(sender.encode(frame, 1280, 720, 30)).toBe(false);
    made[0]!.output(chunk([1]));
    expect(sent).toEqual([]);
    expect(made).toHaveLength(1);
  });
});
