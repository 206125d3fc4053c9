// The room and call views over the real spaces state with fake services, mounted alone in
// Chromium: the chat over an in-memory room, the call with canvas and oscillator streams.
import { mount, tick } from 'svelte';
import '../../../frontend/ui/app.css';
import { SarnetArea } from '../../../frontend/sarnet/state/SarnetArea.ts';
import {
  FakeRoomMessageClient,
  FakeSarnetGateway,
  FakeVoiceSession,
  detail,
  room,
} from '../../../frontend/sarnet/state/fakeServices.ts';
import type { VoiceParticipant } from '../../../frontend/sarnet/state/roomServices.ts';
import Harness from './Harness.svelte';

function videoStream(colour: string, screen = false): MediaStream {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 180;
  const ctx = canvas.getContext('2d')!;
  const paint = () => {
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, 320, 180);
    ctx.fillStyle = '#fff';
    ctx.fillText(new Date().toISOString(), 10, 90);
  };
  paint();
  setInterval(paint, 200);
  const stream = canvas.captureStream(10);
  if (screen) {
    const track = stream.getVideoTracks()[0];
    const settings = track.getSettings.bind(track);
    track.getSettings = () => ({ ...settings(), displaySurface: 'monitor' }) as MediaTrackSettings;
  }
  return stream;
}

let audioContext: AudioContext | null = null;
function audioStream(): MediaStream {
  audioContext ??= new AudioContext();
  const destination = audioContext.createMediaStreamDestination();
  const oscillator = audioContext.createOscillator();
  oscillator.connect(destination);
  oscillator.start();
  return destination.stream;
}

/** A call that connects at once with the remote peers given, and follows the toggles. */
class HarnessVoice extends FakeVoiceSession {
  remote: VoiceParticipant[] = [];
  connect: () => void = () => undefined;
  #camera: MediaStream | null = null;
  #screen: MediaStream | null = null;

  #local(): VoiceParticipant {
    const streams = [this.#camera, this.#screen].filter((s): s is MediaStream => s !== null);
    return { connection: 'local', local: true, peerId: 'me', speaking: false, streams, username: 'You' };
  }

  refresh(): void {
    this.emit({ participants: [this.#local(), ...this.remote] });
  }

  override async join(spaceId: string, roomId: string): Promise<boolean> {
    this.calls.push(['join', [spaceId, roomId]]);
    this.emit({ phase: 'joining' });
    // The flow lets the call connect once it has seen the joining state.
    await new Promise<void>((release) => (this.connect = release));
    this.emit({ phase: 'connected', error: null });
    this.refresh();
    return true;
  }
  override async leave(): Promise<void> {
    this.calls.push(['leave', []]);
    this.#camera = null;
    this.#screen = null;
    this.emit({ phase: 'idle', participants: [], cameraOn: false, screenOn: false, muted: false, deafened: false });
  }
  override toggleMute(): void {
    this.emit({ muted: !this.state.muted });
  }
  override toggleDeafen(): void {
    this.emit({ deafened: !this.state.deafened });
  }
  override toggleCamera(): void {
    this.#camera = this.#camera ? null : videoStream('#3a7');
    this.emit({ cameraOn: this.#camera !== null });
    this.refresh();
  }
  override toggleScreen(): void {
    this.#screen = this.#screen ? null : videoStream('#37a', true);
    this.emit({ screenOn: this.#screen !== null });
    this.refresh();
  }
  override configurePresentation(settings: { fps: number; resolution: number }): void {
    super.configurePresentation(settings);
    this.emit({ presentation: { ...settings } });
  }
}

export interface Started {
  area: SarnetArea;
  chat: FakeRoomMessageClient;
  voice: HarnessVoice;
}

let started: Started | null = null;

export async function start(options: { owner: boolean; messages: number; speakerVolume?: number }): Promise<void> {
  const gateway = new FakeSarnetGateway().seed(
    detail('a', {
      name: 'Design circle',
      role: options.owner ? 'owner' : 'member',
      members: [
        { id: 'u1', username: 'ana', role: 'owner', online: true, self: options.owner },
        { id: 'u2', username: 'bo', role: 'member', online: true, self: !options.owner },
        { id: 'u3', username: 'cy', role: 'member', online: false },
      ],
      rooms: [room('general'), room('design')],
    }),
  );
  const chat = new FakeRoomMessageClient().fill('a', 'general', options.messages);
  // Every fifth message is bo's, so both the owner's and the member's menus have cases.
  for (const [i, m] of chat.rooms.get('a:general')!.entries()) if (i % 5 === 0) m.author = 'bo';
  const voice = new HarnessVoice();
  voice.remote = [
    { connection: 'connected', local: false, peerId: 'p-bo', speaking: true, streams: [audioStream(), videoStream('#a73')], username: 'bo' },
  ];
  const area = new SarnetArea(gateway, { chat, voice });
  started = { area, chat, voice };
  area.start();
  const target = document.getElementById('app')!;
  mount(Harness, { target, props: { area, speakerVolume: options.speakerVolume ?? 40 } });
  await area.state.refresh();
  area.state.selectSpace('a');
}

export function connect(): void {
  started!.voice.connect();
}

export function calls(name: string): unknown[][] {
  return started!.voice.names(name).map(([, args]) => args);
}

export function sentBodies(): string[] {
  return started!.chat.names('createMessage').map(([, args]) => args[2] as string);
}

/** Adds remote peers until the call lists `count` participants. */
export function crowd(count: number): void {
  const voice = started!.voice;
  while (voice.remote.length + 1 < count) {
    const n = voice.remote.length;
    voice.remote.push({ connection: n % 2 ? 'new' : 'disconnected', local: false, peerId: `p${n}`, speaking: false, streams: [], username: `guest${n}` });
  }
  voice.remote = voice.remote.slice(0, count - 1);
  voice.refresh();
}

/** Script time of one older page, and of the scroll step that keeps the reading position. */
export async function timeOlderPage(): Promise<{ insert: number; anchor: number; held: number }> {
  const list = document.querySelector('.messages') as HTMLElement;
  const before = list.scrollHeight;
  const t0 = performance.now();
  await started!.area.state.loadOlderMessages();
  await tick();
  const t1 = performance.now();
  list.scrollTop += list.scrollHeight - before;
  const t2 = performance.now();
  return { insert: t1 - t0, anchor: t2 - t1, held: started!.area.state.snapshot.chatMessages.length };
}

/** Script time from a newest page of `count` messages to the list on screen. */
export async function timeNewestRender(count: number): Promise<number> {
  const chat = started!.chat;
  const list = chat.rooms.get('a:general')!;
  const page = list.slice(-count).reverse();
  chat.hold('listMessages').resolve({ messages: page, nextCursor: null });
  const t0 = performance.now();
  await started!.area.state.openChat();
  await tick();
  const t1 = performance.now();
  if (document.querySelectorAll('.message').length !== count) throw new Error('the page did not render whole');
  return t1 - t0;
}

/** Messages that reach the room's node from others; the next poll brings them. */
export function arrive(messages: { id: string; author: string; body: string; createdAt: unknown }[]): void {
  const list = started!.chat.rooms.get('a:general')!;
  for (const m of messages) list.push(m as (typeof list)[number]);
}
