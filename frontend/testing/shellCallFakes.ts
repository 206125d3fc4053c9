// A stand-in for the shell's side of desktop calls: the call commands answered as the shell
// answers them (signalling states, the implicit rollback, candidates held until a remote
// description), events the test sends, and media that is only recorded.
import type { CallTransport, MediaSocket } from '../sarnet/voice/desktop/callTransport.ts';
import type { MediaBridge, SentEncoding, TrackInlet, TrackOutlet } from '../sarnet/voice/desktop/mediaBridge.ts';

type State = 'stable' | 'have-local-offer' | 'have-remote-offer' | 'closed';

interface FakeShellConnection {
  id: string;
  state: State;
  configuration: unknown;
  applied: unknown[];
  held: unknown[];
  remote: boolean;
  offers: number;
  restarts: number;
  rolledBack: number;
  senders: Map<string, { kind: string; active: boolean; parameters?: unknown }>;
}

const TOKEN = 'abcdefghijklmnop0123456789';

export class FakeShell implements CallTransport {
  /** Every command, in the order the page sent it. */
  calls: { name: string; args: Record<string, unknown> }[] = [];
  connections = new Map<string, FakeShellConnection>();
  /** Commands that fail with the given sentence, once each. */
  failures = new Map<string, string>();
  /** Answers the test replaces for a command, once each. */
  answers = new Map<string, unknown>();
  /** Commands whose answer waits until the test lets it go (a busy or stuck shell). */
  stalled = new Set<string>();
  readonly #released: (() => void)[] = [];
  readonly #listeners = new Map<string, Set<(event: unknown) => void>>();
  #next = 0;
  #senders = 0;

  listen(topic: string, handler: (event: unknown) => void): () => void {
    const set = this.#listeners.get(topic) ?? new Set();
    set.add(handler);
    this.#listeners.set(topic, set);
    return () => set.delete(handler);
  }

  openSocket(): MediaSocket {
    throw new Error('the fake shell opens no sockets');
  }

  emit(event: unknown): void {
    for (const handler of this.#listeners.get('voice_rtc') ?? []) handler(event);
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  connection(index = 0): FakeShellConnection {
    return [...this.connections.values()][index]!;
  }

  /** Lets every stalled answer go, each then answered as the shell would have. */
  release(): void {
    this.stalled.clear();
    for (const go of this.#released.splice(0)) go();
  }

  async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    await Promise.resolve();
    if (this.stalled.has(name)) await new Promise<void>((go) => this.#released.push(go));
    const failure = this.failures.get(name);
    if (failure !== undefined) {
      this.failures.delete(name);
      throw failure;
    }
    const answer = this.#answer(name, args);
    if (this.answers.has(name)) {
      const given = this.answers.get(name);
      this.answers.delete(name);
      return given;
    }
    return answer;
  }

  #answer(name: string, args: Record<string, unknown>): unknown {
    if (name === 'voice_rtc_open') {
      const id = `conn-${++this.#next}`;
      this.connections.set(id, {
        id,
        state: 'stable',
        configuration: args.configuration,
        applied: [],
        held: [],
        remote: false,
        offers: 0,
        restarts: 0,
        rolledBack: 0,
        senders: new Map(),
      });
      return { connection: id };
    }
    const c = this.connections.get(String(args.connection));
    if (!c) throw 'There is no such call connection.';
    if (c.state === 'closed' && name !== 'voice_rtc_close') throw 'The call connection is closed.';
    const negotiate = () => queueMicrotask(() => this.emit({ connection: c.id, type: 'negotiationneeded' }));
    switch (name) {
      case 'voice_rtc_close':
        c.state = 'closed';
        return null;
      case 'voice_rtc_set_configuration':
        c.configuration = args.configuration;
        return null;
      case 'voice_rtc_restart_ice':
        c.restarts += 1;
        negotiate();
        return null;
      case 'voice_rtc_add_track': {
        const sender = `sender-${++this.#senders}`;
        c.senders.set(sender, { kind: String(args.kind), active: true });
        negotiate();
        return { sender, media: `ws://127.0.0.1:40000/${TOKEN}${this.#senders}` };
      }
      case 'voice_rtc_remove_track':
        c.senders.delete(String(args.sender));
        negotiate();
        return null;
      case 'voice_rtc_set_sender_active':
        c.senders.get(String(args.sender))!.active = Boolean(args.active);
        return null;
      case 'voice_rtc_set_parameters':
        c.senders.get(String(args.sender))!.parameters = args.parameters;
        return null;
      case 'voice_rtc_create_offer':
        return { type: 'offer', sdp: `offer-${c.id}-${c.offers + 1}` };
      case 'voice_rtc_create_answer':
        return { type: 'answer', sdp: `answer-${c.id}` };
      case 'voice_rtc_set_local_description': {
        const given = args.description as { type: string; sdp: string } | undefined;
        const type = given?.type ?? (c.state === 'have-remote-offer' ? 'answer' : 'offer');
        if (type === 'offer') {
          c.offers += 1;
          c.state = 'have-local-offer';
          return { type, sdp: given?.sdp ?? `offer-${c.id}-${c.offers}` };
        }
        if (type === 'rollback') {
          c.state = 'stable';
          return { type, sdp: '' };
        }
        if (c.state !== 'have-remote-offer') throw 'There is no offer to answer.';
        c.state = 'stable';
        return { type, sdp: given?.sdp ?? `answer-${c.id}` };
      }
      case 'voice_rtc_set_remote_description': {
        const description = args.description as { type: string };
        if (description.type === 'offer') {
          if (c.state === 'have-local-offer') c.rolledBack += 1;
          c.state = 'have-remote-offer';
        } else if (description.type === 'answer') {
          if (c.state !== 'have-local-offer') throw 'There is no offer of ours to answer.';
          c.state = 'stable';
        } else c.state = 'stable';
        c.remote = true;
        c.applied.push(...c.held.splice(0));
        return null;
      }
      case 'voice_rtc_add_ice_candidate':
        (c.remote ? c.applied : c.held).push(args.candidate);
        return null;
      default:
        throw `Unknown command: ${name}`;
    }
  }
}

export class FakeMediaTrack extends EventTarget {
  readonly kind: string;
  readonly id: string;
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  constructor(kind: string, id: string) {
    super();
    this.kind = kind;
    this.id = id;
  }
  stop(): void {
    this.readyState = 'ended';
  }
}

export class FakeMediaStream extends EventTarget {
  static count = 0;
  readonly id = `remote-stream-${++FakeMediaStream.count}`;
  tracks: FakeMediaTrack[] = [];
  onremovetrack: ((event: Event) => void) | null = null;
  constructor() {
    super();
    this.addEventListener('removetrack', (e) => this.onremovetrack?.(e));
  }
  addTrack(track: FakeMediaTrack): void {
    if (!this.tracks.includes(track)) this.tracks.push(track);
  }
  removeTrack(track: FakeMediaTrack): void {
    this.tracks = this.tracks.filter((t) => t !== track);
  }
  getTracks() {
    return [...this.tracks];
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
}

/** Media that is only recorded: which tracks go to which socket, which sockets are read. */
export class FakeMedia implements MediaBridge {
  outlets: { kind: string; address: string; track: unknown; closed: boolean; encoding?: SentEncoding }[] = [];
  inlets: { kind: string; address: string; track: FakeMediaTrack; closed: boolean }[] = [];

  send(kind: 'audio' | 'video', address: string, track: MediaStreamTrack | null): TrackOutlet {
    const outlet: FakeMedia['outlets'][number] = { kind, address, track: track as unknown, closed: false };
    this.outlets.push(outlet);
    return {
      use: (next) => {
        outlet.track = next;
      },
      configure: (encoding) => {
        outlet.encoding = encoding;
      },
      close: () => {
        outlet.closed = true;
      },
    };
  }

  /** Kinds this page cannot play: receiving one throws, as a web view without the means does. */
  unplayable = new Set<string>();

  receive(kind: 'audio' | 'video', address: string): TrackInlet {
    if (this.unplayable.has(kind)) throw new Error('This device cannot show remote video.');
    const track = new FakeMediaTrack(kind, `inlet-${this.inlets.length + 1}`);
    const inlet = { kind, address, track, closed: false };
    this.inlets.push(inlet);
    return {
      track: track as unknown as MediaStreamTrack,
      close: () => {
        inlet.closed = true;
        track.stop();
      },
    };
  }

  stream(): MediaStream {
    return new FakeMediaStream() as unknown as MediaStream;
  }
}
