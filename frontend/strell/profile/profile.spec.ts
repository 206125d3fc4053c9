import { describe, expect, it, vi } from 'vitest';
import type { NodeRecord } from '../../dovrin/records.ts';
import { ProfileBrowserApi, normalizeLookup, type ProfileCommitInput, type ProfilePointer, type ProfileRequests } from './ProfileApi.ts';
import { documentText, normalizeProfileTexts, readDocument, type ProfileDocument } from './profileDocument.ts';
import { ProfileGateway, type ObjectUrls, type ProfileFiles, type UploadSource } from './ProfileGateway.ts';
import { PROFILE_STATE_UNAVAILABLE, ProfileState } from './ProfileState.ts';
import { NO_PROFILE_NODE, profileNodeCandidate, save_own_profile, sharedFigures } from './saveOwnProfile.ts';
import { PublicStorageState } from '../../sollery/PublicStorageState.ts';

const NODE = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';

function storedDocument(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    accentColor: 'ocean',
    description: 'About me',
    headline: 'Hi',
    location: '',
    nickname: 'Ada',
    pronouns: '',
    status: '',
    website: 'https://ada.example/',
    avatar: null,
    banner: null,
    updatedAt: 1,
    version: 1,
    ...overrides,
  };
}

describe('profile texts', () => {
  it.each([
    [{ nickname: '  ' }, 'Nickname must be 1–64 characters.'],
    [{ nickname: 'x'.repeat(65) }, 'Nickname must be 1–64 characters.'],
    [{ nickname: 'A', description: '😀'.repeat(140) }, null],
    [{ nickname: 'A', description: '😀'.repeat(141) }, 'Description must be 280 characters or less.'],
    [{ nickname: 'A', headline: 'h'.repeat(121) }, 'Headline must be 120 characters or less.'],
    [{ nickname: 'A', location: 'l'.repeat(81), headline: 'h'.repeat(121) }, 'Headline must be 120 characters or less.'],
    [{ nickname: 'A', website: 'example.com' }, 'Website must start with https:// or http://.'],
    [{ nickname: 'A', website: 'https://me:pw@example.com' }, 'Website must start with https:// or http://.'],
    [{ nickname: 'A', website: 'ftp://example.com' }, 'Website must start with https:// or http://.'],
    // 200 characters typed, 201 once normalized: refused rather than stored unreadable.
    [{ nickname: 'A', website: `https://${'a'.repeat(188)}.com` }, 'Website must be 200 characters or less.'],
  ])('%j → %s', (input, error) => {
    const result = normalizeProfileTexts(input);
    expect(result.ok ? null : result.error).toBe(error);
  });

  it('stores the normalized website and trims every text', () => {
    const result = normalizeProfileTexts({ nickname: ' Ada ', website: ' HTTPS://Ada.Example ', accentColor: 'pink' });
    expect(result).toMatchObject({ ok: true, texts: { nickname: 'Ada', website: 'https://ada.example/', accentColor: null } });
  });
});

describe('stored document', () => {
  it.each([
    ['version 2', storedDocument({ version: 2 }), false],
    ['no avatar key', (({ avatar: _a, ...rest }) => rest)(storedDocument()), false],
    ['nickname of 65', storedDocument({ nickname: 'n'.repeat(65) }), false],
    ['no banner key', (({ banner: _b, ...rest }) => rest)(storedDocument()), true],
    ['avatar above 4 MB', storedDocument({ avatar: { fileId: 'a', mimeType: 'image/png', size: 4_194_305 } }), false],
    ['unknown accent', storedDocument({ accentColor: 'pink' }), false],
    ['no updatedAt', storedDocument({ updatedAt: undefined }), false],
  ])('%s → valid %s', (_name, doc, valid) => {
    expect(readDocument(doc) !== null).toBe(valid);
  });

  it('writes its keys in the fixed order', () => {
    const doc = readDocument(storedDocument()) as ProfileDocument;
    expect(Object.keys(JSON.parse(documentText(doc)))).toEqual([
      'accentColor', 'description', 'headline', 'location', 'nickname', 'pronouns', 'status', 'website', 'avatar', 'banner', 'updatedAt', 'version',
    ]);
  });
});

describe('profile requests', () => {
  it('normalizes a lookup list', () => {
    expect(normalizeLookup([' Ada ', 'ada', '', 'BOB', '  '])).toEqual(['ada', 'bob']);
    expect(normalizeLookup(Array.from({ length: 60 }, (_, i) => `u${i}`))).toHaveLength(50);
  });

  it('sends the browser paths with encoded identifiers and a form-encoded directory query', async () => {
    const calls: Array<[string, RequestInit, string]> = [];
    const api = new ProfileBrowserApi(async <T,>(path: string, init: RequestInit, fallback: string) => {
      calls.push([path, init, fallback]);
      return { profile: null, profiles: 'not a list' } as T;
    });
    await api.cancel('a/b c');
    expect(await api.lookup(['Ada', 'b&c'])).toEqual([]);
    expect(await api.lookup(['  '])).toEqual([]);
    expect(calls.map(([path, init]) => [init.method ?? 'GET', path])).toEqual([
      ['DELETE', '/api/profile/reservations/a%2Fb%20c'],
      ['GET', '/api/profile/directory?username=ada&username=b%26c'],
    ]);
    expect(calls[0][2]).toBe('Profile storage is unavailable.');
  });
});

class FakeFiles implements ProfileFiles {
  stored = new Map<string, Blob>();
  deleted: string[] = [];
  /** Node and file of every deletion and every upload. */
  deletedAt: string[] = [];
  uploadedTo: string[] = [];
  uploads: UploadSource[] = [];
  failDownload = new Set<string>();
  offline = new Set<string>();
  failUploadNamed: string | null = null;
  #next = 0;

  async uploadFile(node: string, _space: string, file: UploadSource) {
    if (file.name === this.failUploadNamed) throw new Error('The upload failed.');
    const id = `file-${++this.#next}`;
    this.uploads.push(file);
    this.uploadedTo.push(`${node}/${file.name}`);
    this.stored.set(id, file.blob);
    return id;
  }
  async downloadFile(node: string, _space: string, fileId: string) {
    const blob = this.stored.get(fileId);
    if (!blob || this.failDownload.has(fileId) || this.offline.has(node)) throw new Error('The selected Dovrin could not be reached. gone');
    return blob;
  }
  async deleteFile(node: string, _space: string, fileId: string) {
    this.deleted.push(fileId);
    this.deletedAt.push(`${node}/${fileId}`);
    this.stored.delete(fileId);
  }
}

class FakeApi implements ProfileRequests {
  pointer: ProfilePointer | null = null;
  reserved: number[] = [];
  cancelled: string[] = [];
  commits: ProfileCommitInput[] = [];
  commitFailure: 'refused' | 'reply lost' | null = null;

  async get() {
    return this.pointer;
  }
  reservedOn = NODE;

  async reserve(node: string, bytes: number) {
    this.reserved.push(bytes);
    this.reservedOn = node;
    return { reservationId: `r${this.reserved.length}` };
  }
  async commit(_id: string, input: ProfileCommitInput) {
    this.commits.push(input);
    if (this.commitFailure === 'refused') throw new Error('The reservation has expired.');
    const previous = this.pointer;
    this.pointer = { ...input, nodeId: this.reservedOn, updatedAt: 100 };
    if (this.commitFailure === 'reply lost') throw new Error('The Quorlen service could not be reached.');
    return { pointer: this.pointer, previous };
  }
  async cancel(id: string) {
    this.cancelled.push(id);
  }
  async lookup() {
    return [];
  }
}

function fakeUrls(): ObjectUrls & { revoked: string[] } {
  let n = 0;
  const revoked: string[] = [];
  return { revoked, create: () => `blob:test/${++n}`, revoke: (url) => revoked.push(url) };
}

function setup() {
  const api = new FakeApi();
  const files = new FakeFiles();
  const urls = fakeUrls();
  const gateway = new ProfileGateway(api, files, urls, () => 5);
  return { api, files, urls, gateway };
}

const png = (bytes: number) => new Blob([new Uint8Array(bytes)], { type: 'image/png' });

describe('profile gateway', () => {
  it('loads nothing for a user without a profile, and a profile whose avatar cannot be read', async () => {
    const { api, files, gateway } = setup();
    expect(await gateway.load()).toBeNull();
    files.stored.set('doc', new Blob([JSON.stringify(storedDocument({ avatar: { fileId: 'av', mimeType: 'image/png', size: 3 } }))]));
    files.stored.set('av', png(3));
    files.failDownload.add('av');
    api.pointer = { nodeId: NODE, profileFileId: 'doc', updatedAt: 7 };
    const loaded = await gateway.load();
    expect(loaded?.profile).toMatchObject({ nickname: 'Ada', avatarUrl: null, avatarMimeType: 'image/png', avatarSize: 3, updatedAt: 7 });
    expect(loaded?.pointer.avatarFileId).toBe('av');
  });

  it.each([
    ['too large', new Blob(['x'.repeat(32_769)]), 'The stored profile is too large.'],
    ['version 2', new Blob([JSON.stringify(storedDocument({ version: 2 }))]), 'The stored profile is invalid.'],
  ])('refuses a stored document that is %s', async (_name, blob, error) => {
    const { api, files, gateway } = setup();
    files.stored.set('doc', blob);
    api.pointer = { nodeId: NODE, profileFileId: 'doc', updatedAt: 7 };
    await expect(gateway.load()).rejects.toThrow(error);
  });

  it('keeps an absent avatar: counted, committed and not deleted; removes a null banner after the commit', async () => {
    const { api, files, gateway } = setup();
    const previous: ProfilePointer = {
      nodeId: NODE, profileFileId: 'old-doc', avatarFileId: 'old-av', avatarMimeType: 'image/png', avatarSize: 1000,
      bannerFileId: 'old-ban', bannerMimeType: 'image/png', bannerSize: 2000, updatedAt: 1,
    };
    api.pointer = previous;
    const saved = await gateway.save({ nickname: 'Ada', banner: null, nodeId: NODE, previous });
    expect(api.reserved[0]).toBeGreaterThan(1000);
    expect(api.reserved[0]).toBeLessThan(2000);
    expect(api.commits[0]).toMatchObject({ avatarFileId: 'old-av', avatarSize: 1000, bannerFileId: null, bannerMimeType: null, bannerSize: 0 });
    expect(files.uploads.map((u) => u.name)).toEqual(['quorlen-profile.json']);
    expect(files.deleted.sort()).toEqual(['old-ban', 'old-doc']);
    expect(saved.profile).toMatchObject({ avatarUrl: null, bannerUrl: null, avatarSize: 1000, updatedAt: 100 });
  });

  it('uploads new images as profile-avatar and profile-banner and commits their identifiers', async () => {
    const { api, files, gateway } = setup();
    const saved = await gateway.save({ nickname: 'Ada', avatar: png(10), banner: png(20), nodeId: NODE, previous: null });
    expect(files.uploads.map((u) => [u.name, u.mimeType])).toEqual([
      ['profile-avatar', 'image/png'],
      ['profile-banner', 'image/png'],
      ['quorlen-profile.json', 'application/json'],
    ]);
    const doc = JSON.parse(await files.uploads[2].blob.text());
    expect(doc.avatar).toEqual({ fileId: 'file-1', mimeType: 'image/png', size: 10 });
    expect(api.commits[0]).toMatchObject({ avatarFileId: 'file-1', bannerFileId: 'file-2', profileFileId: 'file-3' });
    expect(saved.profile.avatarUrl).toMatch(/^blob:/);
  });

  it.each([
    ['an avatar above 4 MB', { avatar: { size: 4_194_305, type: 'image/png' } as Blob }, 'Avatar must be 4 MB or smaller.'],
    ['a banner that is no image', { banner: new Blob(['x'], { type: 'text/plain' }) }, 'Banner must be an image.'],
    ['a nickname of spaces', { nickname: '   ' }, 'Nickname must be 1–64 characters.'],
    [
      'a whole profile past the reservation limit',
      { avatar: { size: 4_194_304, type: `image/${'x'.repeat(40_000)}` } as Blob, banner: { size: 8_388_608, type: 'image/png' } as Blob },
      'The profile is too large.',
    ],
  ])('refuses %s before reserving', async (_name, changes, error) => {
    const { api, gateway } = setup();
    await expect(gateway.save({ nickname: 'Ada', ...changes, nodeId: NODE, previous: null })).rejects.toThrow(error);
    expect(api.reserved).toEqual([]);
  });

  it('removes the uploads and cancels when the document is too large after the images went out', async () => {
    const { api, files, gateway } = setup();
    const avatar = new Blob([new Uint8Array(4)], { type: `image/${'x'.repeat(33_000)}` });
    await expect(gateway.save({ nickname: 'Ada', avatar, nodeId: NODE, previous: null })).rejects.toThrow('The profile text is too large.');
    expect(files.deleted).toEqual(['file-1']);
    expect(api.cancelled).toEqual(['r1']);
  });

  it('moves a kept avatar to the new node, deletes the old files there, and refuses when the old node is away', async () => {
    const { api, files, gateway } = setup();
    files.stored.set('old-av', png(7));
    const previous: ProfilePointer = {
      nodeId: NODE, profileFileId: 'old-doc', avatarFileId: 'old-av', avatarMimeType: 'image/png', avatarSize: 7,
      bannerFileId: null, bannerMimeType: null, bannerSize: 0, updatedAt: 1,
    };
    api.pointer = previous;
    files.offline.add(NODE);
    await expect(gateway.save({ nickname: 'Ada', nodeId: OTHER, previous })).rejects.toThrow(
      'Your current avatar is on a Dovrin that cannot be reached. Choose the avatar again to save your profile.',
    );
    expect(api.reserved).toEqual([]);

    files.offline.clear();
    await gateway.save({ nickname: 'Ada', nodeId: OTHER, previous });
    expect(files.uploadedTo).toEqual([`${OTHER}/profile-avatar`, `${OTHER}/quorlen-profile.json`]);
    expect(api.commits[0]).toMatchObject({ avatarFileId: 'file-1', avatarMimeType: 'image/png', avatarSize: 7 });
    expect(api.pointer?.nodeId).toBe(OTHER);
    expect(files.deletedAt.sort()).toEqual([`${NODE}/old-av`, `${NODE}/old-doc`]);
  });

  it('cleans up after a refused commit but keeps the files of a commit whose reply was lost', async () => {
    const refused = setup();
    refused.api.commitFailure = 'refused';
    await expect(refused.gateway.save({ nickname: 'Ada', avatar: png(3), nodeId: NODE, previous: null })).rejects.toThrow('expired');
    expect(refused.files.deleted.sort()).toEqual(['file-1', 'file-2']);
    expect(refused.api.cancelled).toEqual(['r1']);

    const lost = setup();
    lost.api.commitFailure = 'reply lost';
    const saved = await lost.gateway.save({ nickname: 'Ada', avatar: png(3), nodeId: NODE, previous: null });
    expect(saved.commit.pointer.profileFileId).toBe('file-2');
    expect(lost.files.deleted).toEqual([]);
    expect(lost.api.cancelled).toEqual([]);
  });
});

function profile(nodeId = NODE, avatarUrl: string | null = null) {
  return {
    accentColor: null, avatarMimeType: null, avatarSize: 0, avatarUrl, bannerMimeType: null, bannerSize: 0, bannerUrl: null,
    description: '', headline: '', location: '', nickname: 'Ada', nodeId, pronouns: '', status: '', updatedAt: 1, website: '',
  };
}

describe('profile state', () => {
  it('loads once when entered twice within two minutes, again after', async () => {
    let now = 0;
    const load = vi.fn(async () => null);
    const state = new ProfileState({ load, save: vi.fn() }, fakeUrls(), () => now);
    state.enter();
    await state.refresh();
    expect(state.snapshot).toEqual({ error: null, phase: 'ready', profile: null });
    now = 119_999;
    state.enter();
    expect(load).toHaveBeenCalledTimes(1);
    now = 120_000;
    state.enter();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('drops a load that finished after leaving and releases its pictures', async () => {
    const urls = fakeUrls();
    let finish!: (value: { pointer: ProfilePointer; profile: ReturnType<typeof profile> }) => void;
    const state = new ProfileState({ load: () => new Promise((r) => (finish = r)), save: vi.fn() }, urls);
    const run = state.refresh();
    state.exit();
    finish({ pointer: { nodeId: NODE, profileFileId: 'd', updatedAt: 1 }, profile: profile(NODE, 'blob:late') });
    await run;
    expect(urls.revoked).toEqual(['blob:late']);
    expect(state.snapshot.profile).toBeNull();
  });

  it('answers false to a second save while one runs, and shows a failed save as an error', async () => {
    let fail!: (error: Error) => void;
    const state = new ProfileState({ load: vi.fn(), save: () => new Promise((_, reject) => (fail = reject)) }, fakeUrls());
    const first = state.save({ nickname: 'Ada' }, NODE);
    expect(state.snapshot.phase).toBe('saving');
    expect(await state.save({ nickname: 'Ada' }, NODE)).toBe(false);
    fail(new Error('The reservation has expired.'));
    expect(await first).toBe(false);
    expect(state.snapshot).toMatchObject({ phase: 'ready', error: 'The reservation has expired.' });
  });

  it.each([
    { failure: 'Authentication is required.', error: 'Authentication is required.' },
    { failure: '  ', error: PROFILE_STATE_UNAVAILABLE },
    { failure: new Error(' '), error: PROFILE_STATE_UNAVAILABLE },
  ])('a failed load of $failure shows $error', async ({ failure, error }) => {
    const state = new ProfileState({ load: () => Promise.reject(failure), save: vi.fn() }, fakeUrls());
    await state.refresh();
    expect(state.snapshot).toMatchObject({ phase: 'error', error });
  });
});

describe('saving the own profile', () => {
  const node = (id: string, online = true, publicQuota = 100): NodeRecord =>
    ({ id, online, policy: { allowUploads: true }, spaces: { public: { quotaBytes: publicQuota, usedBytes: 0 } } }) as unknown as NodeRecord;

  it.each([
    ['the first eligible candidate', null, [node(NODE), node(OTHER)], OTHER],
    ['the node that holds the profile', NODE, [node(NODE), node(OTHER)], NODE],
    ['nothing when the node is offline', null, [node(OTHER, false)], null],
    ['nothing without a public quota', null, [node(OTHER, true, 0)], null],
  ])('picks %s', (_name, current, nodes, expected) => {
    const figures = { limitBytes: 1, reservedBytes: 0, usedBytes: 0, nodeCandidates: [{ nodeId: OTHER, availableBytes: 5 }, { nodeId: NODE, availableBytes: 5 }] };
    expect(profileNodeCandidate(figures, nodes, current)).toBe(expected);
  });

  it('sets the sentence when no node can take it and asks the node list when the area has none', async () => {
    const setError = vi.fn();
    const listNodes = vi.fn(async () => [node(NODE)]);
    const saved = await save_own_profile(
      { state: { save: vi.fn(), setError, snapshot: { error: null, phase: 'ready', profile: null } }, figures: async () => null, shownNodes: () => [], listNodes, username: () => 'ada' },
      { nickname: 'Ada' },
    );
    expect(saved).toBe(false);
    expect(listNodes).toHaveBeenCalled();
    expect(setError).toHaveBeenCalledWith(NO_PROFILE_NODE);
  });

  it('reuses the public figures of the last 15 s, drops its own author entry after a save', async () => {
    let now = 5_000_000;
    const figures = { limitBytes: 1, reservedBytes: 0, usedBytes: 0, nodeCandidates: [{ nodeId: NODE, availableBytes: 5 }] };
    const publicStorage = vi.fn(async () => figures);
    const storage = new PublicStorageState(publicStorage, () => now);
    const save = vi.fn(async () => true);
    const forgetAuthorProfile = vi.fn();
    const context = {
      state: { save, setError: vi.fn(), snapshot: { error: null, phase: 'ready' as const, profile: null } },
      figures: sharedFigures(storage),
      shownNodes: () => [node(NODE)],
      listNodes: async () => [],
      username: () => 'ada',
      forgetAuthorProfile,
    };
    await save_own_profile(context, { nickname: 'Ada' });
    now += 14_000;
    await save_own_profile(context, { nickname: 'Ada B' });
    expect(publicStorage).toHaveBeenCalledTimes(1);
    now += 1_000;
    await save_own_profile(context, { nickname: 'Ada C' });
    expect(publicStorage).toHaveBeenCalledTimes(2);
    expect(save).toHaveBeenLastCalledWith({ nickname: 'Ada C' }, NODE);
    expect(forgetAuthorProfile.mock.calls).toEqual([['ada'], ['ada'], ['ada']]);
  });
});
