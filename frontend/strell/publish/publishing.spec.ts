import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeLikeApi } from '../../testing/feedFakes.ts';
import { FakePostNode, FakePublicStorage } from '../../testing/publishFakes.ts';
import { FeedGateway } from '../FeedGateway.ts';
import { UNKNOWN_POST_MEDIA, creation_body, type PostFile } from './createPost.ts';
import { attachment_error, draft_files, file_kind } from './draftFiles.ts';
import { post_size, reduced_quote } from './postSize.ts';
import { PLACEHOLDER_PUBLIC_STORAGE, PUBLIC_STORAGE_UNAVAILABLE } from './publicStorage.ts';
import { LIMIT_EXCEEDED, NO_CANDIDATE } from './publishRoad.ts';
import { RenewalTimer } from './renewalTimer.ts';

afterEach(() => {
  vi.useRealTimers();
});

function file(name: string, type: string, size = 3): File {
  return new File([new Uint8Array(size)], name, { type });
}

function postFile(id: string, size: number, change: Partial<PostFile> = {}): PostFile {
  return { blob: new Blob([new Uint8Array(size)]), id, kind: 'image', mimeType: 'image/png', name: `${id}.png`, size, width: 10, height: 20, ...change };
}

const quote = reduced_quote({
  attachments: [{ id: 'a', kind: 'image', mimeType: 'image/png', name: 'x.png', size: 5, loadState: 'ready', url: 'blob:1', objectUrl: true }],
  author: 'ana',
  body: 'quoted',
  createdAt: 5,
  id: 'q1',
  nodeId: 'n9',
  space: 'public',
});

describe('post size and the quote it carries', () => {
  it.each([
    ['text "hi"', 'hi', [], null, 2],
    ['trimmed text, UTF-8 bytes', '  é🙂 ', [], null, 6],
    ['files only', '', [{ size: 10 }, { size: 5 }], null, 15],
    ['nothing at all', '   ', [], null, 1],
    ['quote only', '', [], quote, new TextEncoder().encode(JSON.stringify(quote)).length],
  ])('%s', (_name, text, files, q, size) => {
    expect(post_size(text, files, q)).toBe(size);
  });

  it('leaves out the page members of the quoted attachments and keeps the key order', () => {
    expect(JSON.stringify(quote)).toBe(
      '{"attachments":[{"id":"a","kind":"image","mimeType":"image/png","name":"x.png","size":5}],"author":"ana","body":"quoted","createdAt":5,"id":"q1","nodeId":"n9","space":"public"}',
    );
  });
});

describe('chosen files', () => {
  it.each([
    ['song.mp3', '', 'audio'],
    ['voice.FLAC', '', 'audio'],
    ['x.bin', 'audio/wav', 'audio'],
    ['a.gif', '', 'gif'],
    ['a.png', 'image/gif', 'gif'],
    ['a.png', 'image/png', 'image'],
    ['a.mp4', 'video/mp4', 'video'],
    ['clip.mkv', '', null],
    ['clip.mp4', '', null],
    ['notes.txt', 'text/plain', null],
  ])('%s of type "%s" is %s', (name, type, kind) => {
    expect(file_kind(type, name)).toBe(kind);
  });

  const maker = () => {
    let n = 0;
    return { createId: () => `id-${(n += 1)}`, createObjectUrl: () => `blob:${n}` };
  };

  it.each([
    { name: 'six images through the media input', files: Array.from({ length: 6 }, (_, i) => file(`${i}.png`, 'image/png')), audioOnly: false, added: 4, error: 'A post can contain up to 4 images, GIFs, or videos and 5 audio files.' },
    { name: 'five audio files through the media input', files: Array.from({ length: 5 }, (_, i) => file(`${i}.ogg`, '')), audioOnly: false, added: 5, error: null },
    { name: 'an image through the audio input', files: [file('a.png', 'image/png')], audioOnly: true, added: 0, error: 'Only images, GIFs, videos, and audio files are supported.' },
    { name: 'too many and unsupported at once', files: [...Array.from({ length: 5 }, (_, i) => file(`${i}.png`, 'image/png')), file('a.mkv', '')], audioOnly: false, added: 4, error: 'A post can contain up to 4 images, GIFs, or videos and 5 audio files. Only images, GIFs, videos, and audio files are supported.' },
  ])('$name', ({ files, audioOnly, added, error }) => {
    const result = draft_files([], files, audioOnly, maker());
    expect(result.added).toHaveLength(added);
    expect(result.error).toBe(error);
  });

  it('gives a file without a type the default of its kind', () => {
    const { added } = draft_files([], [file('voice.flac', ''), file('a.gif', ''), file('b.png', 'image/webp')], false, maker());
    expect(added.map((a) => [a.kind, a.mimeType])).toEqual([
      ['audio', 'audio/mpeg'],
      ['gif', 'image/gif'],
      ['image', 'image/webp'],
    ]);
  });

  it('counts a file whose preview cannot be made as unsupported', () => {
    const result = draft_files([], [file('a.png', 'image/png')], false, { createId: () => 'x', createObjectUrl: () => { throw new Error('no'); } });
    expect(result).toEqual({ added: [], error: `${attachment_error(false, true)}` });
  });
});

describe('the renewal timer', () => {
  const start = Date.UTC(2026, 0, 1);

  it.each([
    { ahead: 300, first: 180_000 },
    { ahead: 100, first: 1_000 },
  ])('renews a reservation $ahead s ahead after $first ms', async ({ ahead, first }) => {
    vi.useFakeTimers({ now: start });
    const renew = vi.fn(async () => ({ expiresAt: Date.now() / 1000 + 300 }));
    const timer = new RenewalTimer('r1', start / 1000 + ahead, renew);
    timer.start();
    await vi.advanceTimersByTimeAsync(first - 1);
    expect(renew).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(renew).toHaveBeenCalledWith('r1');
    // The next one follows the renewed expiry: 300 s ahead again.
    await vi.advanceTimersByTimeAsync(180_000);
    expect(renew).toHaveBeenCalledTimes(2);
    await timer.stop();
  });

  it('retries a failed renewal after 10 s while the reservation holds, and not after it lapsed', async () => {
    vi.useFakeTimers({ now: start });
    const renew = vi.fn(async () => {
      throw new Error('refused');
    });
    const timer = new RenewalTimer('r1', start / 1000 + 125, renew);
    timer.start();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(renew).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(renew).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(200_000);
    // Tries at 5, 15, …, 115 s; the one at 125 s finds the reservation lapsed and stops.
    expect(renew).toHaveBeenCalledTimes(13);
    await timer.stop();
  });

  it('waits for a renewal in flight when stopped, and one finishing late schedules nothing', async () => {
    vi.useFakeTimers({ now: start });
    let finish: (value: unknown) => void = () => undefined;
    const renew = vi.fn(() => new Promise((resolve) => (finish = resolve)));
    const timer = new RenewalTimer('r1', start / 1000 + 100, renew);
    timer.start();
    await vi.advanceTimersByTimeAsync(1_000);
    let stopped = false;
    const stopping = timer.stop().then(() => (stopped = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(stopped).toBe(false);
    finish({ expiresAt: start / 1000 + 1000 });
    await stopping;
    await vi.advanceTimersByTimeAsync(2_000_000);
    expect(renew).toHaveBeenCalledTimes(1);
  });
});

function road(...nodes: FakePostNode[]) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const storage = new FakePublicStorage({ limitBytes: 1_000_000, reservedBytes: 0, usedBytes: 0, nodeCandidates: nodes.map((n) => ({ nodeId: n.id, availableBytes: 1_000 })) });
  const gateway = new FeedGateway<FakePostNode>({ accessNode: () => Promise.reject(new Error('none')) }, new FakeLikeApi(), {
    openConnection: async (id) => {
      const node = byId.get(id);
      if (!node || node.down) throw new Error('Keep the host online and use the same network.');
      return node;
    },
    publicStorage: storage,
  });
  return { gateway, storage };
}

describe('creating a post on a node', () => {
  it('sends the creation body with its members in order, leaving out what has no value', () => {
    const body = creation_body(' hi ', [
      { fileId: 'f1', file: postFile('l1', 3) },
      { fileId: 'f2', file: postFile('l2', 4, { kind: 'audio', mimeType: 'audio/mpeg', name: 's.mp3', width: undefined, height: undefined }) },
    ], quote);
    expect(body).toBe(
      `{"attachments":[{"height":20,"id":"f1","kind":"image","mimeType":"image/png","name":"l1.png","size":3,"width":10},{"id":"f2","kind":"audio","mimeType":"audio/mpeg","name":"s.mp3","size":4}],"body":"hi","quote":${JSON.stringify(quote)}}`,
    );
    expect(creation_body('x', [])).toBe('{"attachments":[],"body":"x"}');
  });

  it('uploads a private post file by file with progress that never passes the total, without a reservation', async () => {
    const node = new FakePostNode('n1');
    const { gateway, storage } = road(node);
    const progress: number[] = [];
    const post = await gateway.publishPost('n1', 'hello', [postFile('a', 10), postFile('b', 6)], (p) => progress.push(p.uploadedBytes));
    expect(post).toMatchObject({ nodeId: 'n1', space: 'private', body: 'hello' });
    expect(post.attachments.map((a) => [a.id, a.size])).toEqual([['f1', 10], ['f2', 6]]);
    expect(progress).toEqual([0, 5, 10, 10, 10, 13, 16, 16]);
    expect(node.called('POST').map((c) => c.path)).toEqual(['/files', '/files', '/v1/strell/posts']);
    expect(node.calls.every((c) => !('x-tessavine-public-reservation' in c.headers))).toBe(true);
    expect(storage.log).toEqual([]);
  });

  it('refuses a reply naming a file that was not uploaded, and takes the post and its files away again', async () => {
    const node = new FakePostNode('n1');
    node.replyPost = (p) => ({ ...p, attachments: [{ id: 'elsewhere', kind: 'image', mimeType: 'image/png', name: 'x', size: 1 }] });
    const { gateway } = road(node);
    await expect(gateway.publishPost('n1', 'x', [postFile('a', 2)])).rejects.toThrow(`The selected Dovrin could not be reached. ${UNKNOWN_POST_MEDIA}`);
    expect(node.posts.size).toBe(0);
    expect(node.files.size).toBe(0);
    expect(node.called('DELETE').map((c) => c.path)).toEqual(['/files/f1', '/v1/strell/posts/p2']);
  });
});

describe('public publishing', () => {
  it.each([
    { name: 'over the limit', figures: { usedBytes: 900, reservedBytes: 100, limitBytes: 1_000 }, error: LIMIT_EXCEEDED },
    { name: 'no candidate with room', figures: { usedBytes: 0, reservedBytes: 0, limitBytes: 1_000_000, nodeCandidates: [{ nodeId: 'n1', availableBytes: 1 }] }, error: NO_CANDIDATE },
  ])('refuses $name before any node is asked', async ({ figures, error }) => {
    const node = new FakePostNode('n1');
    const { gateway, storage } = road(node);
    storage.figures = figures;
    await expect(gateway.publishPost('public', 'hi', [])).rejects.toThrow(error);
    expect(node.calls).toEqual([]);
    expect(storage.log).toEqual(['figures']);
  });

  it('takes a candidate with exactly the post size, under its reservation, and commits the new post', async () => {
    const node = new FakePostNode('n1');
    const { gateway, storage } = road(node);
    storage.figures = { usedBytes: 0, reservedBytes: 0, limitBytes: 100, nodeCandidates: [{ nodeId: 'n0', availableBytes: 5 }, { nodeId: 'n1', availableBytes: 6 }] };
    const post = await gateway.publishPost('public', 'hi', [postFile('a', 4)]);
    expect(storage.log).toEqual(['figures', 'reserve n1 6', `commit r1 ${post.id}`]);
    expect(node.calls.filter((c) => c.method !== 'DELETE').every((c) => c.headers['x-tessavine-public-reservation'] === 'r1')).toBe(true);
    expect(node.called('POST').map((c) => c.path)).toEqual(['/v1/spaces/public/files', '/v1/spaces/public/strell/posts']);
  });

  it('gives an unreachable first candidate no reservation and the post to the second', async () => {
    const down = Object.assign(new FakePostNode('n1'), { down: true });
    const up = new FakePostNode('n2');
    const { gateway, storage } = road(down, up);
    const post = await gateway.publishPost('public', 'hi', []);
    expect(post.nodeId).toBe('n2');
    expect(storage.log).toEqual(['figures', 'reserve n2 2', `commit r1 ${post.id}`]);
  });

  it('after a refused commit deletes post and files, cancels, and uploads everything again on the next candidate', async () => {
    const a = new FakePostNode('n1');
    const b = new FakePostNode('n2');
    const { gateway, storage } = road(a, b);
    storage.refuseCommit = new Error('The reservation has expired.');
    const post = await gateway.publishPost('public', 'hi', [postFile('x', 3), postFile('y', 3)]);
    expect(post.nodeId).toBe('n2');
    expect(a.posts.size + a.files.size).toBe(0);
    expect(b.posts.size).toBe(1);
    expect(b.called('POST', '/v1/spaces/public/files')).toHaveLength(2);
    expect(storage.log).toEqual(['figures', 'reserve n1 8', 'commit r1 p3', 'cancel r1', 'reserve n2 8', `commit r2 ${post.id}`]);
  });

  it.each([
    { name: 'an error', refusal: new Error('Public storage is full.'), text: 'No public Dovrin could accept this post. Public storage is full.' },
    { name: "the desktop command's plain text", refusal: 'Public storage is full.', text: 'No public Dovrin could accept this post. Public storage is full.' },
    { name: 'nothing to say', refusal: {}, text: 'No public Dovrin could accept this post.' },
  ])('ends with the last failure after every candidate failed: $name', async ({ refusal, text }) => {
    const { gateway, storage } = road(new FakePostNode('n1'), new FakePostNode('n2'));
    storage.refuseReserve = refusal;
    await expect(gateway.publishPost('public', 'hi', [])).rejects.toThrow(new Error(text));
    expect(storage.log.filter((l) => l.startsWith('reserve'))).toHaveLength(2);
  });

  it('deletes a public post and releases its storage; a failed node delete releases nothing', async () => {
    const node = new FakePostNode('n1');
    const { gateway, storage } = road(node);
    await gateway.deletePost('n1', 'p/1', 'public');
    expect(node.called('DELETE').map((c) => c.path)).toEqual(['/v1/spaces/public/strell/posts/p%2F1']);
    expect(storage.log).toEqual(['release n1 p/1']);
    node.down = true;
    await expect(gateway.deletePost('n1', 'p2', 'public')).rejects.toThrow(/^The selected Dovrin could not be reached\./);
    expect(storage.log).toEqual(['release n1 p/1']);
  });

  it('without a node gateway publishes nowhere public', async () => {
    expect(await PLACEHOLDER_PUBLIC_STORAGE.publicStorage()).toEqual({ limitBytes: 1_073_741_824, nodeCandidates: [], reservedBytes: 0, usedBytes: 0 });
    await expect(PLACEHOLDER_PUBLIC_STORAGE.reservePublicStorage('n', 1)).rejects.toThrow(PUBLIC_STORAGE_UNAVAILABLE);
    await expect(PLACEHOLDER_PUBLIC_STORAGE.renewPublicStorage('r')).rejects.toThrow(PUBLIC_STORAGE_UNAVAILABLE);
    const gateway = new FeedGateway({ accessNode: () => Promise.reject(new Error('none')) }, new FakeLikeApi());
    await expect(gateway.publishPost('public', 'hi', [])).rejects.toThrow(NO_CANDIDATE);
  });
});
