// In-memory stand-ins for the spaces gateway, the room chat client and the voice session,
// for the state's and the views' tests. Any call can be held open to order replies by hand.
import type {
  SarnetBootstrap,
  SarnetCreateInput,
  SarnetGateway,
  SarnetInviteInput,
  SarnetNodeInput,
  SarnetSpace,
  SarnetUpdateInput,
} from '../SarnetGateway.ts';
import {
  blank_voice_state,
  type PresentationSettings,
  type RoomMessage,
  type RoomMessageClient,
  type RoomMessagePage,
  type VoiceSession,
  type VoiceState,
} from './roomServices.ts';
import type { SarnetSpaceDetail } from './sarnetRecords.ts';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(failure: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  // A reply failed before its call arrives must not count as unhandled.
  promise.catch(() => undefined);
  return { promise, resolve, reject };
}

type Call = [name: string, args: unknown[]];

/** Holds, failures and call records shared by the fakes. */
class Switchboard {
  readonly calls: Call[] = [];
  readonly #held = new Map<string, Deferred<unknown>[]>();
  readonly #failures = new Map<string, unknown>();

  /** The next call of `name` waits for the returned deferred; its value is the reply. */
  hold<T = unknown>(name: string): Deferred<T> {
    const d = deferred<T>();
    const list = this.#held.get(name) ?? [];
    list.push(d as Deferred<unknown>);
    this.#held.set(name, list);
    return d;
  }

  /** Every later call of `name` fails with `failure` until cleared with undefined. */
  fail(name: string, failure: unknown): void {
    if (failure === undefined) this.#failures.delete(name);
    else this.#failures.set(name, failure);
  }

  names(name: string): Call[] {
    return this.calls.filter(([n]) => n === name);
  }

  async answer<T>(name: string, args: unknown[], reply: () => T): Promise<T> {
    this.calls.push([name, args]);
    const held = this.#held.get(name)?.shift();
    if (held) return (await held.promise) as T;
    if (this.#failures.has(name)) throw this.#failures.get(name);
    return reply();
  }
}

export function room(id: string, name = id) {
  return { id, name };
}

export function tier(id: string, kind = 'private', extra: Record<string, unknown> = {}) {
  return { id, kind, nodeId: kind === 'private' ? `node-${id}` : null, deviceName: `Device ${id}`, online: true, usedBytes: 0, limitBytes: 1024, ...extra };
}

export function detail(id: string, extra: Partial<SarnetSpaceDetail> = {}): SarnetSpaceDetail {
  return {
    id,
    name: `Space ${id}`,
    description: '',
    role: 'owner',
    owner: { username: 'ana' },
    storage: { online: true },
    members: [{ id: 'u1', username: 'ana', role: 'owner', online: true, self: true }],
    rooms: [room(`${id}-general`, 'general')],
    invites: [],
    nodes: [tier(`${id}-t1`)],
    ...extra,
  };
}

export class FakeSarnetGateway extends Switchboard implements SarnetGateway {
  bootstrapReply: SarnetBootstrap = {
    spaces: [],
    privateNodes: [],
    publicOption: { alreadyCreated: false, available: true, limitBytes: 1073741824 },
  };
  readonly details = new Map<string, SarnetSpaceDetail>();
  #next = 0;

  /** Lists the spaces in the bootstrap and keeps their details. */
  seed(...details: SarnetSpaceDetail[]): this {
    for (const d of details) this.details.set(d.id, d);
    this.bootstrapReply = { ...this.bootstrapReply, spaces: details.map((d) => ({ id: d.id, name: d.name })) };
    return this;
  }

  #id(prefix: string): string {
    this.#next += 1;
    return `${prefix}-${this.#next}`;
  }

  bootstrap() {
    return this.answer('bootstrap', [], () => structuredClone(this.bootstrapReply));
  }
  createSpace(input: SarnetCreateInput) {
    return this.answer('createSpace', [input], () => {
      const d = detail(this.#id('space'), { name: input.name });
      this.details.set(d.id, d);
      return { space: { id: d.id, name: d.name } as SarnetSpace, inviteCode: 'SRN-AAAAA-BBBBB' };
    });
  }
  joinSpace(inviteCode: string) {
    return this.answer('joinSpace', [inviteCode], () => {
      const d = detail(this.#id('joined'), { role: 'member' });
      this.details.set(d.id, d);
      return { space: { id: d.id, name: d.name } as SarnetSpace };
    });
  }
  loadSpace(spaceId: string) {
    return this.answer('loadSpace', [spaceId], () => {
      const d = this.details.get(spaceId);
      if (!d) throw new Error('Space not found.');
      return { detail: structuredClone(d) };
    });
  }
  messageRoute(spaceId: string, roomId: string) {
    return this.answer('messageRoute', [spaceId, roomId], () => ({ nodeId: 'node' }));
  }
  updateSpace(spaceId: string, input: SarnetUpdateInput) {
    return this.answer('updateSpace', [spaceId, input], () => ({ space: { id: spaceId, ...input } as SarnetSpace }));
  }
  createInvite(spaceId: string, input: SarnetInviteInput) {
    return this.answer('createInvite', [spaceId, input], () => ({
      invite: { id: this.#id('invite'), code: 'SRN-CCCCC-DDDDD', uses: 0, maxUses: input.maxUses, expiresAt: null },
    }));
  }
  revokeInvite(spaceId: string, inviteId: string) {
    return this.answer('revokeInvite', [spaceId, inviteId], () => undefined);
  }
  createRoom(spaceId: string, name: string) {
    return this.answer('createRoom', [spaceId, name], () => ({ room: room(this.#id('room'), name) }));
  }
  deleteRoom(spaceId: string, roomId: string) {
    return this.answer('deleteRoom', [spaceId, roomId], () => undefined);
  }
  addNode(spaceId: string, input: SarnetNodeInput) {
    return this.answer('addNode', [spaceId, input], () => ({ node: tier(this.#id('tier'), input.storage) }));
  }
  reorderNodes(spaceId: string, tierIds: string[]) {
    return this.answer('reorderNodes', [spaceId, tierIds], () => ({ nodes: tierIds.map((id) => tier(id)) }));
  }
  removeNode(spaceId: string, tierId: string) {
    return this.answer('removeNode', [spaceId, tierId], () => undefined);
  }
  voiceIce() {
    return this.answer('voiceIce', [], () => ({ iceServers: [], expiresAt: 0 }));
  }
}

export function message(n: number, author = 'ana'): RoomMessage {
  return { id: `m${String(n).padStart(4, '0')}`, author, body: `message ${n}`, createdAt: 1_700_000_000_000 + n * 1000 };
}

/** A room's messages, oldest first; the cursor of an older page is the index it ends before. */
export class FakeRoomMessageClient extends Switchboard implements RoomMessageClient {
  readonly rooms = new Map<string, RoomMessage[]>();
  resets = 0;
  #clock = 1_800_000_000_000;

  fill(spaceId: string, roomId: string, count: number): this {
    this.rooms.set(`${spaceId}:${roomId}`, Array.from({ length: count }, (_, i) => message(i + 1)));
    return this;
  }

  #room(spaceId: string, roomId: string): RoomMessage[] {
    const key = `${spaceId}:${roomId}`;
    if (!this.rooms.has(key)) this.rooms.set(key, []);
    return this.rooms.get(key)!;
  }

  listMessages(spaceId: string, roomId: string, cursor: string | null, limit: number) {
    return this.answer('listMessages', [spaceId, roomId, cursor, limit], (): RoomMessagePage => {
      const list = this.#room(spaceId, roomId);
      const end = cursor === null ? list.length : Number(cursor);
      const start = Math.max(0, end - limit);
      return { messages: list.slice(start, end).reverse(), nextCursor: start > 0 ? String(start) : null };
    });
  }
  createMessage(spaceId: string, roomId: string, body: string) {
    return this.answer('createMessage', [spaceId, roomId, body], () => {
      this.#clock += 1000;
      const stored = { id: `new-${this.#clock}`, author: 'ana', body, createdAt: this.#clock };
      this.#room(spaceId, roomId).push(stored);
      return stored;
    });
  }
  deleteMessage(spaceId: string, roomId: string, messageId: string) {
    return this.answer('deleteMessage', [spaceId, roomId, messageId], () => {
      const list = this.#room(spaceId, roomId);
      const at = list.findIndex((m) => m.id === messageId);
      if (at >= 0) list.splice(at, 1);
    });
  }
  reset(): void {
    this.resets += 1;
  }
}

export class FakeVoiceSession extends Switchboard implements VoiceSession {
  state: VoiceState = blank_voice_state();
  readonly #listeners = new Set<(state: VoiceState) => void>();
  joinResult = true;

  subscribe(listener: (state: VoiceState) => void): () => void {
    this.#listeners.add(listener);
    listener(this.state);
    return () => this.#listeners.delete(listener);
  }

  emit(change: Partial<VoiceState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.#listeners]) listener(this.state);
  }

  join(spaceId: string, roomId: string) {
    return this.answer('join', [spaceId, roomId], () => {
      this.emit({ phase: this.joinResult ? 'connected' : 'error' });
      return this.joinResult;
    });
  }
  leave() {
    return this.answer('leave', [], () => {
      if (this.state.phase !== 'idle') this.emit({ phase: 'idle' });
    });
  }
  preview(spaceId: string, roomId: string) {
    this.calls.push(['preview', [spaceId, roomId]]);
  }
  toggleMute() {
    this.calls.push(['toggleMute', []]);
  }
  toggleDeafen() {
    this.calls.push(['toggleDeafen', []]);
  }
  toggleCamera() {
    this.calls.push(['toggleCamera', []]);
  }
  toggleScreen() {
    this.calls.push(['toggleScreen', []]);
  }
  configurePresentation(settings: PresentationSettings) {
    this.calls.push(['configurePresentation', [settings]]);
  }
  configure(settings: unknown) {
    this.calls.push(['configure', [settings]]);
  }
}
