import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SarnetState } from './SarnetState.ts';
import {
  FakeRoomMessageClient,
  FakeSarnetGateway,
  FakeVoiceSession,
  detail,
  message,
  room,
  tier,
} from './fakeServices.ts';
import {
  initial_sarnet_snapshot,
  merge_room_messages,
  replace_space,
  sarnet_error_text,
} from './sarnetRecords.ts';

const UNAVAILABLE = 'Sarnet service is unavailable.';

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

function setup(...details: ReturnType<typeof detail>[]) {
  const gateway = new FakeSarnetGateway().seed(...details);
  const chat = new FakeRoomMessageClient();
  const voice = new FakeVoiceSession();
  const state = new SarnetState(gateway, chat, voice);
  return { gateway, chat, voice, state };
}

/** Entered, with space `id` open and its first room's chat loaded. */
async function opened(id = 'a', ...more: ReturnType<typeof detail>[]) {
  const env = setup(detail(id), ...more);
  env.state.enter();
  await settle();
  env.state.selectSpace(id);
  await settle();
  return env;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('helpers', () => {
  it.each([
    ['later copy replaces an earlier one', [message(2), { ...message(1), body: 'old' }, { ...message(1), body: 'new' }], ['m0001:new', 'm0002:message 2']],
    ['ties of createdAt go by id', [{ ...message(1), id: 'b' }, { ...message(1), id: 'a' }], ['a:message 1', 'b:message 1']],
  ])('merge_room_messages: %s', (_name, list, expected) => {
    expect(merge_room_messages(list).map((m) => `${m.id}:${m.body}`)).toEqual(expected);
  });

  it('replace_space keeps order and ignores an unlisted record', () => {
    const spaces = [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }];
    expect(replace_space(spaces, { id: 'b', name: 'B2' })).toEqual([{ id: 'a', name: 'A' }, { id: 'b', name: 'B2' }]);
    expect(replace_space(spaces, { id: 'z', name: 'Z' })).toEqual(spaces);
  });

  it.each([
    ['a native text unchanged', 'Choose a storage location.', 'Choose a storage location.'],
    ['an error message', new Error('Space not found.'), 'Space not found.'],
    ['a blank text', '   ', UNAVAILABLE],
    ['an error with a blank message', new Error(' '), UNAVAILABLE],
    ['null', null, UNAVAILABLE],
    ['a number', 42, UNAVAILABLE],
  ])('sarnet_error_text of %s', (_name, failure, expected) => {
    expect(sarnet_error_text(failure)).toBe(expected);
  });
});

describe('bootstrap and navigation', () => {
  it('entering with several spaces opens none of them', async () => {
    const { state, gateway } = setup(detail('a'), detail('b'));
    state.enter();
    await settle();
    expect(state.snapshot).toMatchObject({ phase: 'ready', view: 'empty', activeSpaceId: null, detail: null });
    expect(state.snapshot.spaces.map((s) => s.id)).toEqual(['a', 'b']);
    expect(gateway.names('loadSpace')).toHaveLength(0);
  });

  it('two refresh calls share one bootstrap', async () => {
    const { state, gateway } = setup(detail('a'));
    const first = state.refresh();
    const second = state.refresh();
    expect(second).toBe(first);
    await first;
    expect(gateway.names('bootstrap')).toHaveLength(1);
  });

  it.each([
    ['a create form stays open', (s: SarnetState) => s.openCreate(), 'create'],
    ['a join form stays open', (s: SarnetState) => s.openJoin(), 'join'],
    ['the open settings close to the empty panel', (s: SarnetState) => s.openSettings(), 'empty'],
  ])('a bootstrap that drops the active space: %s', async (_name, move, view) => {
    const { state, gateway } = await opened('a', detail('b'));
    move(state);
    gateway.seed(detail('b'));
    await state.refresh();
    expect(state.snapshot).toMatchObject({ activeSpaceId: null, detail: null, settingsOpen: false, view });
  });

  it('a failed bootstrap keeps the list and shows the sentence', async () => {
    const { state, gateway } = setup(detail('a'));
    await state.refresh();
    gateway.fail('bootstrap', 'Session expired.');
    await state.refresh();
    expect(state.snapshot).toMatchObject({ phase: 'ready', error: 'Session expired.' });
    expect(state.snapshot.spaces).toHaveLength(1);
  });

  it('selecting an unlisted space changes nothing; the active one reloads without clearing', async () => {
    const { state, gateway } = await opened('a');
    const before = state.snapshot;
    state.selectSpace('nope');
    expect(state.snapshot).toBe(before);
    state.selectSpace('a');
    expect(state.snapshot.detail?.id).toBe('a');
    await settle();
    expect(gateway.names('loadSpace')).toHaveLength(2);
  });

  it('a detail of a space left behind is dropped', async () => {
    const { state, gateway } = setup(detail('a'), detail('b'));
    await state.refresh();
    const slow = gateway.hold('loadSpace');
    state.selectSpace('a');
    state.selectSpace('b');
    await settle();
    slow.resolve({ detail: detail('a') });
    await settle();
    expect(state.snapshot.detail?.id).toBe('b');
  });

  it('exit keeps the snapshot, hangs up and drops the bootstrap in flight', async () => {
    const { state, gateway, voice } = await opened('a');
    const held = gateway.hold('bootstrap');
    void state.refresh();
    const before = state.snapshot;
    state.exit();
    held.resolve({ spaces: [], privateNodes: [], publicOption: before.publicOption });
    await settle();
    expect(state.snapshot.spaces).toEqual(before.spaces);
    expect(voice.names('leave').length).toBeGreaterThan(0);
  });
});

describe('creating and joining', () => {
  it('a public create updates the public option without a new bootstrap', async () => {
    const { state, gateway } = setup();
    await state.refresh();
    state.openCreate();
    expect(await state.createSpace({ name: 'Pub', description: '', storage: 'public' })).toBe(true);
    expect(state.snapshot.publicOption).toEqual({ alreadyCreated: true, available: false, limitBytes: 1073741824 });
    expect(gateway.names('bootstrap')).toHaveLength(1);
    expect(state.snapshot).toMatchObject({ view: 'space', detailPhase: 'ready' });
  });

  it('carries the invite code into a detail whose first invite has none, and forgets it on selection', async () => {
    const { state, gateway } = setup(detail('b'));
    await state.refresh();
    const create = gateway.hold<unknown>('createSpace');
    const done = state.createSpace({ name: 'New', description: '', storage: 'private', nodeId: 'n' });
    gateway.details.set('new', detail('new', { invites: [{ id: 'i1', code: null, uses: 0, maxUses: 0, expiresAt: null }] }));
    create.resolve({ space: { id: 'new', name: 'New' }, inviteCode: 'SRN-12345-ABCDE' });
    await done;
    expect(state.snapshot.detail?.invites[0].code).toBe('SRN-12345-ABCDE');
    expect(state.snapshot.spaces[0].id).toBe('new');
    state.selectSpace('b');
    expect(state.snapshot.inviteCode).toBeNull();
  });

  it('a second create during a create is refused without a request', async () => {
    const { state, gateway } = setup();
    gateway.hold('createSpace');
    void state.createSpace({ name: 'One', description: '', storage: 'public' });
    expect(await state.createSpace({ name: 'Two', description: '', storage: 'public' })).toBe(false);
    expect(gateway.names('createSpace')).toHaveLength(1);
  });

  it('a failed join keeps the form open with its sentence', async () => {
    const { state, gateway } = setup();
    state.openJoin();
    gateway.fail('joinSpace', 'Invite code is invalid.');
    expect(await state.joinSpace('SRN-00000-00000')).toBe(false);
    expect(state.snapshot).toMatchObject({ view: 'join', error: 'Invite code is invalid.', operation: null });
  });

  it('a sign-out during a create drops the reply', async () => {
    const { state, gateway, chat } = setup();
    const held = gateway.hold<unknown>('createSpace');
    const done = state.createSpace({ name: 'Late', description: '', storage: 'public' });
    state.reset();
    held.resolve({ space: { id: 'late', name: 'Late' }, inviteCode: 'X' });
    expect(await done).toBe(true);
    expect(state.snapshot).toEqual({ ...initial_sarnet_snapshot, voice: state.snapshot.voice });
    expect(chat.resets).toBe(1);
  });

  it.each([
    ['create without its space', 'createSpace', (s: SarnetState) => s.createSpace({ name: 'X', description: '', storage: 'public' }), {}],
    ['create answered with null', 'createSpace', (s: SarnetState) => s.createSpace({ name: 'X', description: '', storage: 'public' }), null],
    ['join without its space', 'joinSpace', (s: SarnetState) => s.joinSpace('SRN-00000-00000'), { ok: true }],
  ])('a reply that lacks its member fails cleanly: %s', async (_name, method, act, reply) => {
    const { state, gateway } = setup();
    gateway.hold(method).resolve(reply);
    expect(await act(state)).toBe(false);
    expect(state.snapshot).toMatchObject({ error: UNAVAILABLE, operation: null });
  });
});

describe('operations on the open space', () => {
  const operations: [string, string, (s: SarnetState) => Promise<boolean>][] = [
    ['updateGeneral', 'updateSpace', (s) => s.updateGeneral('Name', 'Desc')],
    ['createInvite', 'createInvite', (s) => s.createInvite(7, 0)],
    ['revokeInvite', 'revokeInvite', (s) => s.revokeInvite('i1')],
    ['createRoom', 'createRoom', (s) => s.createRoom('ideas')],
    ['deleteRoom', 'deleteRoom', (s) => s.deleteRoom('a-general')],
    ['addNode', 'addNode', (s) => s.addNode({ storage: 'public', nodeId: null })],
    ['moveNode', 'reorderNodes', (s) => s.moveNode('t1', 1)],
    ['removeNode', 'removeNode', (s) => s.removeNode('t1')],
  ];

  async function withTiers() {
    const env = setup(detail('a', { nodes: [tier('t1'), tier('t2'), tier('t3', 'public')], invites: [{ id: 'i1', code: 'C', uses: 0, maxUses: 0, expiresAt: null }] }), detail('b'));
    env.state.enter();
    await settle();
    env.state.selectSpace('a');
    await settle();
    return env;
  }

  it.each(operations)('%s is refused without a request while another operation runs', async (_name, request, act) => {
    const { state, gateway } = await withTiers();
    gateway.hold('createRoom');
    void state.createRoom('first');
    const calls = gateway.calls.length;
    expect(await act(state)).toBe(false);
    expect(gateway.calls.length).toBe(calls);
    expect(gateway.names(request).length).toBe(request === 'createRoom' ? 1 : 0);
  });

  it.each([
    ['the first tier up', 't1', -1],
    ['the last tier down', 't3', 1],
    ['an unlisted tier', 'zz', 1],
  ])('moveNode of %s is refused without a request', async (_name, id, delta) => {
    const { state, gateway } = await withTiers();
    expect(await state.moveNode(id, delta)).toBe(false);
    expect(gateway.names('reorderNodes')).toHaveLength(0);
    expect(state.snapshot.operation).toBeNull();
  });

  it('a valid move sends every tier id in the new order and shows the service order', async () => {
    const { state, gateway } = await withTiers();
    expect(await state.moveNode('t2', -1)).toBe(true);
    expect(gateway.names('reorderNodes')[0][1]).toEqual(['a', ['t2', 't1', 't3']]);
    expect(state.snapshot.detail?.nodes.map((n) => n.id)).toEqual(['t2', 't1', 't3']);
  });

  it.each([
    ['a public tier refreshes the bootstrap', 't3', 2],
    ['a private tier does not', 't1', 1],
  ])('removing %s', async (_name, id, bootstraps) => {
    const { state, gateway } = await withTiers();
    expect(await state.removeNode(id)).toBe(true);
    await settle();
    expect(gateway.names('bootstrap')).toHaveLength(bootstraps);
  });

  it.each([
    ['a fraction', 2.5],
    ['a negative number', -1],
    ['above 1 000', 1001],
    ['not a number', Number.NaN],
  ])('an invite limit of %s is refused without a request', async (_name, uses) => {
    const { state, gateway } = await withTiers();
    expect(await state.createInvite(7, uses)).toBe(false);
    expect(gateway.names('createInvite')).toHaveLength(0);
  });

  it('an invite limit of 1 000 is sent', async () => {
    const { state, gateway } = await withTiers();
    expect(await state.createInvite(30, 1000)).toBe(true);
    expect(gateway.names('createInvite')[0][1]).toEqual(['a', { expiresInDays: 30, maxUses: 1000 }]);
    expect(state.snapshot.detail?.invites[0].code).toBe('SRN-CCCCC-DDDDD');
  });

  it.each([
    ['createRoom', 'createRoom', (s: SarnetState) => s.createRoom('ideas'), { room: room('r9', 'ideas') }],
    ['createInvite', 'createInvite', (s: SarnetState) => s.createInvite(7, 0), { invite: { id: 'i9', code: 'Z', uses: 0, maxUses: 0, expiresAt: null } }],
    ['revokeInvite', 'revokeInvite', (s: SarnetState) => s.revokeInvite('i1'), undefined],
    ['deleteRoom', 'deleteRoom', (s: SarnetState) => s.deleteRoom('a-general'), undefined],
    ['addNode', 'addNode', (s: SarnetState) => s.addNode({ storage: 'private', nodeId: 'n9' }), { node: tier('t9') }],
    ['moveNode', 'reorderNodes', (s: SarnetState) => s.moveNode('t1', 1), { nodes: [tier('t2'), tier('t1'), tier('t3')] }],
  ])('the reply of %s changes only the space it was sent for', async (_name, method, act, reply) => {
    const { state, gateway } = await withTiers();
    const held = gateway.hold(method);
    const done = act(state);
    state.selectSpace('b');
    await settle();
    const shown = state.snapshot.detail;
    const room = state.snapshot.activeRoomId;
    held.resolve(reply);
    expect(await done).toBe(true);
    expect(state.snapshot.detail).toEqual(shown);
    expect(state.snapshot.activeRoomId).toBe(room);
    expect(state.snapshot.operation).toBeNull();
  });

  it('a rename of a space left behind still renames it in the list', async () => {
    const { state, gateway } = await withTiers();
    const held = gateway.hold('updateSpace');
    const done = state.updateGeneral('Renamed', '');
    state.selectSpace('b');
    await settle();
    held.resolve({ space: { id: 'a', name: 'Renamed' } });
    await done;
    expect(state.snapshot.spaces.find((s) => s.id === 'a')?.name).toBe('Renamed');
    expect(state.snapshot.detail?.name).toBe('Space b');
  });

  it.each([
    ['createRoom', 'createRoom', (s: SarnetState) => s.createRoom('x')],
    ['createInvite', 'createInvite', (s: SarnetState) => s.createInvite(7, 0)],
    ['addNode', 'addNode', (s: SarnetState) => s.addNode({ storage: 'public', nodeId: null })],
    ['moveNode', 'reorderNodes', (s: SarnetState) => s.moveNode('t1', 1)],
    ['updateGeneral', 'updateSpace', (s: SarnetState) => s.updateGeneral('x', '')],
  ])('%s answered without its member fails cleanly', async (_name, method, act) => {
    const { state, gateway } = await withTiers();
    const before = state.snapshot.detail;
    gateway.hold(method).resolve(null);
    expect(await act(state)).toBe(false);
    expect(state.snapshot).toMatchObject({ error: UNAVAILABLE, operation: null });
    expect(state.snapshot.detail).toEqual(before);
  });

  it('a new room becomes active only when none was; deleting the active room opens the next', async () => {
    const { state, chat } = await withTiers();
    expect(await state.createRoom('ideas')).toBe(true);
    expect(state.snapshot.activeRoomId).toBe('a-general');
    const ideas = state.snapshot.detail!.rooms[1].id;
    const lists = chat.names('listMessages').length;
    expect(await state.deleteRoom('a-general')).toBe(true);
    expect(state.snapshot.activeRoomId).toBe(ideas);
    await settle();
    expect(chat.names('listMessages').length).toBe(lists + 1);
    expect(chat.names('listMessages').at(-1)![1].slice(0, 2)).toEqual(['a', ideas]);
  });
});

describe('room chat', () => {
  async function chatWith(count: number) {
    const gateway = new FakeSarnetGateway().seed(detail('a'));
    const chat = new FakeRoomMessageClient().fill('a', 'a-general', count);
    const voice = new FakeVoiceSession();
    const state = new SarnetState(gateway, chat, voice);
    state.enter();
    await settle();
    state.selectSpace('a');
    await settle();
    return { gateway, chat, voice, state };
  }

  it('opens on the newest page, oldest first, and previews the call', async () => {
    const { state, voice } = await chatWith(130);
    expect(state.snapshot.chatMessages).toHaveLength(40);
    expect(state.snapshot.chatMessages[0].id).toBe('m0091');
    expect(state.snapshot.chatMessages.at(-1)!.id).toBe('m0130');
    expect(state.snapshot).toMatchObject({ chatHasMore: true, chatAtLatest: true, chatPhase: 'ready' });
    expect(voice.names('preview')).toEqual([['preview', ['a', 'a-general']]]);
  });

  it('paging past 200 keeps the oldest 200, stops polling, and openChat resumes it', async () => {
    const { state, chat } = await chatWith(300);
    for (let i = 0; i < 4; i += 1) await state.loadOlderMessages();
    expect(state.snapshot.chatMessages).toHaveLength(200);
    expect(state.snapshot.chatAtLatest).toBe(true);
    await state.loadOlderMessages();
    expect(state.snapshot.chatMessages).toHaveLength(200);
    expect(state.snapshot.chatMessages[0].id).toBe('m0061');
    expect(state.snapshot.chatMessages.at(-1)!.id).toBe('m0260');
    expect(state.snapshot.chatAtLatest).toBe(false);
    const lists = chat.names('listMessages').length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(chat.names('listMessages').length).toBe(lists);
    await state.openChat();
    expect(state.snapshot.chatAtLatest).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(chat.names('listMessages').length).toBe(lists + 2);
  });

  it('an older page keeps the held copy of a duplicate; a poll takes the fetched copy', async () => {
    const { state, chat } = await chatWith(50);
    const list = chat.rooms.get('a:a-general')!;
    list[45] = { ...list[45], body: 'edited' };
    await state.loadOlderMessages();
    expect(state.snapshot.chatMessages.find((m) => m.id === 'm0046')!.body).toBe('message 46');
    // The older page here holds 1..10 only; hand back an overlapping one instead.
    chat.hold('listMessages').resolve({ messages: [list[45]], nextCursor: null });
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.snapshot.chatMessages.find((m) => m.id === 'm0046')!.body).toBe('edited');
    expect(state.snapshot.chatMessages.filter((m) => m.id === 'm0046')).toHaveLength(1);
  });

  it('arms the next poll 5 000 ms after the previous one ended', async () => {
    const { chat } = await chatWith(3);
    const held = chat.hold('listMessages');
    const base = chat.names('listMessages').length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(chat.names('listMessages').length).toBe(base + 1);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(chat.names('listMessages').length).toBe(base + 1);
    held.resolve({ messages: [], nextCursor: null });
    await vi.advanceTimersByTimeAsync(4999);
    expect(chat.names('listMessages').length).toBe(base + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(chat.names('listMessages').length).toBe(base + 2);
  });

  it('a failed poll changes nothing and the next poll still runs', async () => {
    const { state, chat } = await chatWith(3);
    const before = state.snapshot;
    chat.hold('listMessages').reject(new Error('down'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.snapshot).toBe(before);
    await vi.advanceTimersByTimeAsync(5000);
    expect(chat.names('listMessages').length).toBe(3);
  });

  it('polling stops when the area is left', async () => {
    const { state, chat } = await chatWith(3);
    state.exit();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(chat.names('listMessages')).toHaveLength(1);
  });

  it.each([
    ['only blanks', '   \n ', false],
    ['4 001 units', 'x'.repeat(4001), false],
    ['4 000 units with blanks around', `  ${'x'.repeat(4000)}  `, true],
    ['an emoji counted in UTF-16 units', `${'x'.repeat(3999)}😀`, false],
  ])('sending %s', async (_name, text, sent) => {
    const { state, chat } = await chatWith(3);
    expect(await state.sendMessage(text)).toBe(sent);
    expect(chat.names('createMessage')).toHaveLength(sent ? 1 : 0);
    if (sent) expect(chat.names('createMessage')[0][1][2]).toBe(text.trim());
  });

  it('a sent message is appended once, even when a poll brought it first', async () => {
    const { state, chat } = await chatWith(3);
    expect(await state.sendMessage(' hello ')).toBe(true);
    expect(state.snapshot.chatMessages.at(-1)!.body).toBe('hello');
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.snapshot.chatMessages.filter((m) => m.body === 'hello')).toHaveLength(1);
    expect(chat.names('createMessage')).toHaveLength(1);
  });

  it('a send while not at the latest reloads the newest page', async () => {
    const { state } = await chatWith(300);
    for (let i = 0; i < 5; i += 1) await state.loadOlderMessages();
    expect(state.snapshot.chatAtLatest).toBe(false);
    expect(await state.sendMessage('back')).toBe(true);
    expect(state.snapshot.chatAtLatest).toBe(true);
    expect(state.snapshot.chatMessages).toHaveLength(40);
    expect(state.snapshot.chatMessages.at(-1)!.body).toBe('back');
  });

  it('a failed send shows its sentence and clears sending', async () => {
    const { state, chat } = await chatWith(3);
    chat.fail('createMessage', new Error('Room messages could not reach their Dovrin.'));
    expect(await state.sendMessage('hi')).toBe(false);
    expect(state.snapshot).toMatchObject({ chatSending: false, chatError: 'Room messages could not reach their Dovrin.' });
  });

  it('a page of a room left behind is dropped', async () => {
    const { state, chat, gateway } = await chatWith(3);
    gateway.details.set('a', detail('a', { rooms: [room('a-general', 'general'), room('r2', 'two')] }));
    await state.loadSpace('a');
    await settle();
    const held = chat.hold('listMessages');
    void state.openChat();
    state.selectRoom('r2');
    await settle();
    held.resolve({ messages: [message(99)], nextCursor: null });
    await settle();
    expect(state.snapshot.activeRoomId).toBe('r2');
    expect(state.snapshot.chatMessages.some((m) => m.id === 'm0099')).toBe(false);
  });

  it.each([
    ['a send', async (s: SarnetState) => expect(await s.sendMessage('still here?')).toBe(true)],
    ['a deletion', async (s: SarnetState) => expect(await s.deleteMessage('m0001')).toBe(true)],
  ])('a room whose first page failed polls again after %s, and the reply arrives', async (_name, act) => {
    const gateway = new FakeSarnetGateway().seed(detail('a'));
    const chat = new FakeRoomMessageClient().fill('a', 'a-general', 3);
    const state = new SarnetState(gateway, chat, new FakeVoiceSession());
    chat.fail('listMessages', new Error('Room messages could not reach their Dovrin. Dovrin request failed (503).'));
    state.enter();
    await settle();
    state.selectSpace('a');
    await settle();
    expect(state.snapshot).toMatchObject({ chatPhase: 'ready', chatError: 'Room messages could not reach their Dovrin. Dovrin request failed (503).' });
    chat.fail('listMessages', undefined);
    await act(state);
    chat.rooms.get('a:a-general')!.push({ id: 'reply', author: 'bo', body: 'yes', createdAt: 1_900_000_000_000 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.snapshot.chatMessages.at(-1)!.id).toBe('reply');
    expect(state.snapshot.chatError).toBeNull();
  });

  it('deleting removes the message; a failure keeps it and shows the sentence', async () => {
    const { state, chat } = await chatWith(3);
    expect(await state.deleteMessage('m0002')).toBe(true);
    expect(state.snapshot.chatMessages.map((m) => m.id)).toEqual(['m0001', 'm0003']);
    chat.fail('deleteMessage', 'Only the author can delete this message.');
    expect(await state.deleteMessage('m0003')).toBe(false);
    expect(state.snapshot.chatError).toBe('Only the author can delete this message.');
    expect(state.snapshot.chatMessages).toHaveLength(2);
  });
});

describe('voice hand-off', () => {
  it('setRoomMode("voice") while not connected changes nothing', async () => {
    const { state } = await opened();
    const before = state.snapshot;
    state.setRoomMode('voice');
    expect(state.snapshot).toBe(before);
  });

  it('a failed join leaves the room in text; a good one in voice until the call ends', async () => {
    const { state, voice } = await opened();
    voice.joinResult = false;
    expect(await state.joinVoice()).toBe(false);
    expect(state.snapshot.roomMode).toBe('text');
    voice.joinResult = true;
    expect(await state.joinVoice()).toBe(true);
    expect(state.snapshot.roomMode).toBe('voice');
    state.setRoomMode('text');
    state.setRoomMode('voice');
    expect(state.snapshot.roomMode).toBe('voice');
    voice.emit({ phase: 'idle' });
    expect(state.snapshot.roomMode).toBe('text');
  });

  it.each([
    ['opening the create form', (s: SarnetState) => s.openCreate()],
    ['opening the join form', (s: SarnetState) => s.openJoin()],
    ['choosing another space', (s: SarnetState) => s.selectSpace('b')],
    ['choosing another room', (s: SarnetState) => s.selectRoom('r2')],
    ['leaving the area', (s: SarnetState) => s.exit()],
    ['signing out', (s: SarnetState) => s.reset()],
  ])('the call is hung up on %s', async (_name, move) => {
    const { state, voice } = await opened('a', detail('b'));
    await state.joinVoice();
    state.snapshot.detail!.rooms.push(room('r2'));
    const leaves = voice.names('leave').length;
    move(state);
    expect(voice.names('leave').length).toBe(leaves + 1);
  });

  it('forwards the media settings and the call controls', async () => {
    const { state, voice } = await opened();
    state.configureMedia({ microphoneId: '', microphoneVolume: 100, speakerId: 's', speakerVolume: 40 });
    state.toggleMute();
    state.toggleDeafen();
    state.toggleCamera();
    state.toggleScreen();
    state.configurePresentation({ fps: 60, resolution: 1440 });
    expect(voice.calls.map(([n]) => n).filter((n) => n !== 'preview' && n !== 'leave')).toEqual([
      'configure',
      'toggleMute',
      'toggleDeafen',
      'toggleCamera',
      'toggleScreen',
      'configurePresentation',
    ]);
  });
});
