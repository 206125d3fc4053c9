import { describe, expect, it, vi } from 'vitest';
import type { NodeRecord, PublicStorageFigures } from '../../dovrin/records.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { FeedState, STRELL_STORAGE_UNAVAILABLE, type FeedStateGateway } from '../FeedState.ts';
import type { FeedSnapshot } from '../feedPosts.ts';
import type { PostFile, PublishedPost } from './createPost.ts';

const figures = (): PublicStorageFigures => ({ limitBytes: 1000, reservedBytes: 5, usedBytes: 100, nodeCandidates: [{ nodeId: 'n1', availableBytes: 500 }, { nodeId: 'n2', availableBytes: 50 }] });

function published(target: string, text: string, files: readonly PostFile[], id = 'p1'): PublishedPost {
  return {
    id,
    author: 'me',
    body: text,
    createdAt: 10,
    nodeId: target === 'public' ? 'n1' : target,
    space: target === 'public' ? 'public' : 'private',
    attachments: files.map((f, i) => ({ id: `srv${i}`, kind: f.kind, mimeType: f.mimeType, name: f.name, size: f.size, blob: f.blob })),
  };
}

function harness(nodes: NodeRecord[] = [], publishing = true) {
  const publishPost = vi.fn(async (target: string, text: string, files: readonly PostFile[]) => published(target, text, files));
  const deletePost = vi.fn(async () => undefined);
  const publicFigures = vi.fn(async () => ({ ...figures(), usedBytes: 7 }));
  const gateway: FeedStateGateway = {
    listFeedPage: async () => ({ cursor: null, hasMore: false, posts: [] }),
    listAuthorFeedPage: async () => ({ cursor: null, hasMore: false, posts: [] }),
    listFeedStates: async () => [],
    loadMedia: async () => ({ streamUrl: 'x' }),
    resetSession: () => undefined,
    ...(publishing ? { publishPost, deletePost, publicFigures } : {}),
  };
  const seen: FeedSnapshot[] = [];
  const boot = { nodes, nodeIds: [], publicStorage: figures() };
  const storage = new MemoryStorage();
  const revoked: string[] = [];
  let n = 0;
  const changed: string[] = [];
  const state = new FeedState(gateway, { strellBootstrap: async () => structuredClone(boot), resetSession: () => undefined }, {
    cacheOwnerId: 'u1',
    cacheStorage: storage,
    selectionStorage: storage,
    scheduleCacheWrite: () => () => undefined,
    createId: () => `local-${(n += 1)}`,
    createObjectUrl: () => `blob:${(n += 1)}`,
    revokeObjectUrl: (url) => revoked.push(url),
    onStorageChanged: (nodeId, space) => changed.push(`${space}:${nodeId}`),
    onSnapshot: (snapshot) => seen.push(snapshot),
  });
  return { state, publishPost, deletePost, publicFigures, storage, revoked, changed, seen };
}

async function entered(nodes: NodeRecord[] = [], publishing = true) {
  const h = harness(nodes, publishing);
  h.state.enter();
  await h.state.refreshNodes();
  return h;
}

const image = (name = 'a.png') => new File([new Uint8Array(40)], name, { type: 'image/png' });
const node = (id: string) => ({ id, deviceName: id, online: true }) as unknown as NodeRecord;

describe('the draft', () => {
  it('keeps 5,000 units without splitting a surrogate pair, and publishes only on change', () => {
    const { state, seen } = harness();
    state.setDraft(`${'a'.repeat(4_999)}🙂`);
    expect(state.snapshot.draft).toBe('a'.repeat(4_999));
    const count = seen.length;
    state.setDraft(`${'a'.repeat(4_999)}🙂🙂`);
    expect(seen.length).toBe(count);
  });

  it('sets measured dimensions on the attachment made from that file, rounded and within range', () => {
    const { state } = harness();
    const a = image();
    state.addAttachments([a, image('b.png')]);
    state.setDraftAttachmentDimensions(a, 0, 10);
    state.setDraftAttachmentDimensions(a, 640.4, 479.6);
    expect(state.snapshot.draftAttachments.map((x) => [x.width, x.height])).toEqual([[640, 480], [undefined, undefined]]);
  });

  it('removes an attachment, releases its preview and clears the complaint', () => {
    const { state, revoked } = harness();
    state.addAttachments([image(), new File(['x'], 'x.mkv')]);
    expect(state.snapshot.attachmentError).not.toBeNull();
    const [first] = state.snapshot.draftAttachments;
    state.removeAttachment(first!.id);
    expect(revoked).toEqual([first!.url]);
    expect(state.snapshot).toMatchObject({ draftAttachments: [], attachmentError: null });
  });

  it('selects only listed nodes and keeps the choice per user', async () => {
    const h = await entered([node('n2')]);
    h.state.selectNode('missing');
    expect(h.state.snapshot.selectedNodeId).toBe('public');
    h.state.selectNode('n2');
    expect(h.storage.getItem('quorlen.strell-node.v1.u1')).toBe('n2');
  });
});

describe('publishing', () => {
  it('refuses a blank text without files or quote, asking nothing', async () => {
    const h = await entered();
    h.state.setDraft('   ');
    expect(await h.state.publishPost()).toBe(false);
    expect(h.publishPost).not.toHaveBeenCalled();
  });

  it('sends whitespace with one file as an empty body, files completed to 1,600 × 900', async () => {
    const h = await entered();
    h.state.setDraft('  ');
    h.state.addAttachments([image()]);
    expect(await h.state.publishPost()).toBe(true);
    const [target, text, files] = h.publishPost.mock.calls[0]!;
    expect([target, text, files.map((f) => [f.width, f.height])]).toEqual(['public', '', [[1_600, 900]]]);
  });

  it('shows the post first with its local media, moves the figures and empties the draft', async () => {
    const h = await entered();
    h.state.setDraft('hi');
    h.state.addAttachments([image()]);
    expect(await h.state.publishPost()).toBe(true);
    const progress = h.seen.map((x) => x.uploadProgress);
    expect(progress).toContainEqual({ attachmentIndex: 1, attachmentName: 'a.png', attachmentTotal: 1, totalBytes: 40, uploadedBytes: 0 });
    const s = h.state.snapshot;
    expect(s.posts[0]).toMatchObject({ id: 'p1', attachments: [{ id: 'srv0', loadState: 'ready', width: 1_600, height: 900 }] });
    expect(s.posts[0]!.attachments[0]!.url).toMatch(/^blob:/);
    expect(s.publicStorage).toEqual({ limitBytes: 1000, reservedBytes: 5, usedBytes: 142, nodeCandidates: [{ nodeId: 'n1', availableBytes: 458 }, { nodeId: 'n2', availableBytes: 50 }] });
    expect(s).toMatchObject({ draft: '', draftAttachments: [], isPublishing: false, uploadProgress: null, storageError: null });
    expect(h.changed).toEqual(['public:n1']);
  });

  it.each([
    { name: 'an error', failure: new Error('No public Dovrin could accept this post. Full.'), text: 'No public Dovrin could accept this post. Full.' },
    { name: 'a plain-text refusal', failure: 'Refused.', text: 'Refused.' },
    { name: 'a blank failure', failure: new Error(' '), text: 'The selected Dovrin could not be reached.' },
  ])('keeps the draft and shows $name', async ({ failure, text }) => {
    const h = await entered();
    h.publishPost.mockRejectedValueOnce(failure);
    h.state.setDraft('hi');
    expect(await h.state.publishPost()).toBe(false);
    expect(h.state.snapshot).toMatchObject({ draft: 'hi', isPublishing: false, storageError: text });
  });

  it('fails with its own sentence without a feed gateway', async () => {
    const h = await entered([], false);
    h.state.setDraft('hi');
    expect(await h.state.publishPost()).toBe(false);
    expect(h.state.snapshot.storageError).toBe(STRELL_STORAGE_UNAVAILABLE);
  });

  it('answers the real outcome after the area was left, and a failure gives the draft back', async () => {
    const h = await entered();
    let fail: (reason: unknown) => void = () => undefined;
    h.publishPost.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    h.state.setDraft('my words');
    h.state.addAttachments([image()]);
    const quote = { id: 'q', nodeId: 'n', space: 'public' as const, author: 'a', body: 'b', createdAt: 1, attachments: [] };
    const publishing = h.state.publishPost(quote);
    h.state.exit();
    expect(h.state.snapshot.draft).toBe('');
    fail(new Error('Dovrin is down.'));
    expect(await publishing).toBe(false);
    expect(h.state.snapshot).toMatchObject({ draft: 'my words', draftQuote: quote, storageError: 'Dovrin is down.' });
    expect(h.state.snapshot.draftAttachments.map((a) => a.name)).toEqual(['a.png']);

    h.state.setDraft('again');
    h.publishPost.mockImplementationOnce(async (t, x, f) => published(t, x, f, 'p9'));
    const second = h.state.publishPost();
    h.state.exit();
    expect(await second).toBe(true);
  });
});

describe('deleting', () => {
  async function withPosts() {
    const h = await entered();
    for (const [id, target] of [['p1', 'public'], ['dup', 'public'], ['dup', 'n2']] as const) {
      h.publishPost.mockImplementationOnce(async (t, x, f) => published(t, x, f, id));
      if (target !== 'public') h.state.publish({ ...h.state.snapshot, nodes: [node('n2')], selectedNodeId: 'n2' });
      h.state.setDraft(id);
      await h.state.publishPost();
    }
    return h;
  }

  it('removes a public post, reads the figures again and tells the node area', async () => {
    const h = await withPosts();
    expect(await h.state.deletePost('p1')).toBe(true);
    expect(h.deletePost).toHaveBeenCalledWith('n1', 'p1', 'public');
    expect(h.state.snapshot.posts.map((p) => p.id)).toEqual(['dup', 'dup']);
    expect(h.state.snapshot.publicStorage?.usedBytes).toBe(7);
    expect(h.changed.at(-1)).toBe('public:n1');
  });

  it('does nothing for an id found on two nodes, and reports a failed delete', async () => {
    const h = await withPosts();
    expect(await h.state.deletePost('dup')).toBe(false);
    expect(h.deletePost).not.toHaveBeenCalled();
    h.deletePost.mockRejectedValueOnce(new Error('The selected Dovrin could not be reached. Gone.'));
    expect(await h.state.deletePost('p1')).toBe(false);
    expect(h.state.snapshot.storageError).toBe('The selected Dovrin could not be reached. Gone.');
    expect(h.publicFigures).not.toHaveBeenCalled();
  });
});
