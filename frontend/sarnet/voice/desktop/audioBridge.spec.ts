import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { note_track_origin } from '../../../lib/media/trackOrigins.ts';
import { AudioOutlet } from './audioBridge.ts';
import type { MediaSocket } from './callTransport.ts';
import { s16le_to_float } from './rawMedia.ts';

// A small audio graph: nodes record what they feed, contexts what they made.
class FakeNode {
  readonly outputs = new Set<FakeNode>();
  constructor(readonly context: FakeContext) {}
  connect(target: FakeNode): FakeNode {
    this.outputs.add(target);
    return target;
  }
  disconnect(target?: FakeNode): void {
    if (target) this.outputs.delete(target);
    else this.outputs.clear();
  }
}

class FakeWorkletNode extends FakeNode {
  readonly port = { onmessage: null as ((event: { data: unknown }) => void) | null, postMessage: () => undefined };
  constructor(context: FakeContext) {
    super(context);
    context.made.push(this);
  }
}

class FakeScriptNode extends FakeNode {
  onaudioprocess: ((event: { inputBuffer: { getChannelData: () => Float32Array } }) => void) | null = null;
  constructor(
    context: FakeContext,
    readonly bufferSize: number,
  ) {
    super(context);
    context.made.push(this);
  }
}

class FakeContext {
  static made: FakeContext[] = [];
  state = 'running';
  sampleRate = 48_000;
  readonly made: FakeNode[] = [];
  readonly destination = new FakeNode(this);
  readonly streamSources: FakeNode[] = [];
  readonly audioWorklet = { addModule: () => Promise.resolve() };
  constructor() {
    FakeContext.made.push(this);
  }
  resume = () => Promise.resolve();
  close = () => Promise.resolve();
  createGain(): FakeNode & { gain: { value: number } } {
    return Object.assign(new FakeNode(this), { gain: { value: 1 } });
  }
  createMediaStreamSource(): FakeNode {
    const node = new FakeNode(this);
    this.streamSources.push(node);
    return node;
  }
}

function fakeTrack(): MediaStreamTrack {
  return { kind: 'audio', enabled: true, readyState: 'live' } as MediaStreamTrack;
}

function fakeSocket(): MediaSocket & { sent: ArrayBuffer[] } {
  const sent: ArrayBuffer[] = [];
  return {
    sent,
    binaryType: 'blob',
    readyState: 1,
    bufferedAmount: 0,
    send: (data: ArrayBuffer) => sent.push(data),
    close: () => undefined,
  } as unknown as MediaSocket & { sent: ArrayBuffer[] };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const reader = (context: FakeContext) => context.made.find((n): n is FakeWorkletNode => n instanceof FakeWorkletNode)!;
const feed = (node: FakeWorkletNode, value: number) => node.port.onmessage!({ data: new Float32Array(480).fill(value) });

/** A track whose origin is a gain stage in `stage`, sent through a new outlet that has settled. */
async function outletOnStage<C extends FakeContext>(stage: C) {
  const gain = stage.createGain();
  const track = fakeTrack();
  note_track_origin(track, gain as unknown as AudioNode);
  const socket = fakeSocket();
  const outlet = new AudioOutlet(socket, track);
  await settle();
  return { stage, gain, track, socket, outlet };
}

describe('the sent audio of a desktop call', () => {
  beforeEach(() => {
    FakeContext.made = [];
    vi.stubGlobal('AudioContext', FakeContext);
    vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
    vi.stubGlobal('MediaStream', class {});
  });
  afterEach(() => vi.unstubAllGlobals());

  it('captures with a script processor where the context has one, sending every block as it comes', async () => {
    const stage = new FakeContext() as FakeContext & { createScriptProcessor: (size: number) => FakeScriptNode };
    stage.createScriptProcessor = (size: number) => new FakeScriptNode(stage, size);
    const { gain, socket } = await outletOnStage(stage);

    const node = stage.made.find((n): n is FakeScriptNode => n instanceof FakeScriptNode)!;
    expect(stage.made.some((n) => n instanceof FakeWorkletNode)).toBe(false);
    expect(gain.outputs.has(node)).toBe(true);
    const block = (value: number) => ({ inputBuffer: { getChannelData: () => new Float32Array(node.bufferSize).fill(value) } });
    node.onaudioprocess!(block(0.25));
    node.onaudioprocess!(block(-0.25));
    // No block waits for the next one to fill a message of a fixed length.
    expect(socket.sent.map((m) => s16le_to_float(m).length)).toEqual([node.bufferSize, node.bufferSize]);
    expect(s16le_to_float(socket.sent[1]!)[0]).toBeCloseTo(-0.25, 3);
  });

  it('gathers render quanta from the worklet into 10 ms messages, every sample in order', async () => {
    const { stage, socket } = await outletOnStage(new FakeContext());
    const node = reader(stage);
    for (let i = 0; i < 12; i += 1) node.port.onmessage!({ data: Float32Array.from({ length: 128 }, (_, k) => (i * 128 + k) / 2_000) });
    // 128-sample blocks: a message as soon as 10 ms (480 samples) is there.
    expect(socket.sent.map((m) => s16le_to_float(m).length)).toEqual([512, 512, 512]);
    const sent = socket.sent.flatMap((m) => [...s16le_to_float(m)]);
    expect(sent.every((v, k) => Math.abs(v - k / 2_000) < 1e-4)).toBe(true);
  });

  it('reads the gain stage in its own context, with no hop through a stream and no context of its own', async () => {
    const stage = new FakeContext();
    const gain = stage.createGain();
    const destination = new FakeNode(stage);
    gain.connect(destination);
    const track = fakeTrack();
    note_track_origin(track, gain as unknown as AudioNode);
    const socket = fakeSocket();
    const outlet = new AudioOutlet(socket, track);
    await settle();

    expect(FakeContext.made).toEqual([stage]);
    expect(stage.streamSources).toEqual([]);
    const node = reader(stage);
    expect(gain.outputs.has(node)).toBe(true);
    feed(node, 0.5);
    expect(socket.sent).toHaveLength(1);
    expect(s16le_to_float(socket.sent[0]!)[0]).toBeCloseTo(0.5, 3);

    outlet.close();
    // The gain stage still feeds its own track.
    expect([...gain.outputs]).toEqual([destination]);
  });

  it.each([
    { name: 'muted', change: (t: { enabled: boolean }) => (t.enabled = false) },
    { name: 'stopped', change: (t: { readyState: string }) => (t.readyState = 'ended') },
  ])('sends silence for a $name track read from its node', async ({ change }) => {
    const { stage, track, socket } = await outletOnStage(new FakeContext());
    change(track as never);
    feed(reader(stage), 0.5);
    expect([...s16le_to_float(socket.sent[0]!)].every((s) => s === 0)).toBe(true);
  });

  it('reads any other track through a stream source in the bridge context, and moves when the track changes', async () => {
    const socket = fakeSocket();
    const outlet = new AudioOutlet(socket, fakeTrack());
    await settle();
    const bridge = FakeContext.made[0]!;
    expect(bridge.streamSources).toHaveLength(1);
    const bridgeReader = reader(bridge);
    expect(bridge.streamSources[0]!.outputs.has(bridgeReader)).toBe(true);
    const stale = bridgeReader.port.onmessage!;

    const stage = new FakeContext();
    const gain = stage.createGain();
    const track = fakeTrack();
    note_track_origin(track, gain as unknown as AudioNode);
    outlet.use(track);
    await settle();
    expect(bridge.streamSources[0]!.outputs.size).toBe(0);
    expect(gain.outputs.has(reader(stage))).toBe(true);
    // The old reader's late audio is not sent.
    stale({ data: new Float32Array(480).fill(0.5) });
    expect(socket.sent).toHaveLength(0);
  });
});
