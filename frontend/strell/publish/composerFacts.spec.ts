import { describe, expect, it } from 'vitest';
import type { NodeRecord, PublicStorageFigures } from '../../dovrin/records.ts';
import { initial_snapshot, type FeedSnapshot } from '../feedPosts.ts';
import { ComposerActions } from './composerActions.ts';
import { NO_NODE_WARNING, NO_PUBLIC_WARNING, can_write_post, composer_facts, composer_size, meter_colour, pasted_files, picker_rows, picker_size } from './composerFacts.ts';
import type { FeedState } from '../FeedState.ts';
import { post_menu_items, post_menu_title } from './postMenu.ts';

const node = (id: string, change: Record<string, unknown> = {}) =>
  ({ id, deviceName: `Host ${id}`, online: true, policy: { allowUploads: true }, spaces: { private: { quotaBytes: 100, usedBytes: 10 }, public: { quotaBytes: 0, usedBytes: 0 } }, ...change }) as unknown as NodeRecord;
const figures = (change: Partial<PublicStorageFigures> = {}): PublicStorageFigures => ({ limitBytes: 2_048, reservedBytes: 24, usedBytes: 1_000, nodeCandidates: [{ nodeId: 'p', availableBytes: 5 }], ...change });
const snap = (change: Partial<FeedSnapshot>): FeedSnapshot => ({ ...initial_snapshot('public'), ...change });

describe('sizes and colours', () => {
  it.each([
    [5, '5.00 B', '5 B'],
    [512, '512.0 B', '512 B'],
    [1_536, '1.50 KB', '1.5 KB'],
    [15_360, '15.0 KB', '15.0 KB'],
    [1_073_741_824, '1.00 GB', '1.0 GB'],
    [3 * 1_024 ** 5, '3072.00 TB', '3072.0 TB'],
  ])('%d bytes read %s in the composer and %s in the picker', (bytes, composer, picker) => {
    expect(composer_size(bytes)).toBe(composer);
    expect(picker_size(bytes)).toBe(picker);
  });

  it.each([
    [0, 'hsl(122 58% 42%)'],
    [50, 'hsl(61 58% 42%)'],
    [100, 'hsl(0 58% 42%)'],
    [250, 'hsl(0 58% 42%)'],
  ])('a meter at %d%% is %s', (p, colour) => {
    expect(meter_colour(p)).toBe(colour);
  });
});

describe('pasted files', () => {
  it.each([
    ['image/png', 'png'],
    ['image/gif', 'gif'],
    ['image/svg+xml', 'svg'],
    ['video/webm', 'webm'],
    ['audio/', 'mp3'],
    ['', 'bin'],
  ])('a nameless %s gets the ending %s', (type, ending) => {
    const [named] = pasted_files([new File(['x'], '', { type, lastModified: 7 })], 1_700_000_000_123);
    expect(named!.name).toBe(`pasted-media-1700000000123-1.${ending}`);
    expect([named!.type, named!.lastModified]).toEqual([type, 7]);
  });

  it('keeps named files and counts positions from 1', () => {
    const files = pasted_files([new File(['a'], 'shot.png'), new File(['b'], ' ', { type: 'image/png' })], 9);
    expect(files.map((f) => f.name)).toEqual(['shot.png', 'pasted-media-9-2.png']);
  });
});

describe('what the composer shows', () => {
  it.each([
    { name: 'public with candidates', s: snap({ publicStorage: figures(), draft: 'x' }), warning: null, disabled: false, storage: 'Public Dovrin', usage: '1.00 KB of 2.00 KB' },
    { name: 'public without candidates', s: snap({ publicStorage: figures({ nodeCandidates: [] }), draft: 'x' }), warning: NO_PUBLIC_WARNING, disabled: true, storage: 'Public Dovrin', usage: '1.00 KB of 2.00 KB' },
    { name: 'an offline node', s: snap({ selectedNodeId: 'n', nodes: [node('n', { online: false })], draft: 'x' }), warning: null, disabled: true, storage: 'Host n', usage: '10.0 B of 100.0 B' },
    { name: 'a node missing from the list', s: snap({ selectedNodeId: 'gone', draft: 'x' }), warning: NO_NODE_WARNING, disabled: true, storage: 'Dovrin unavailable', usage: 'Storage unavailable' },
    { name: 'nothing written', s: snap({ publicStorage: figures() }), warning: null, disabled: true, storage: 'Public Dovrin', usage: '1.00 KB of 2.00 KB' },
  ])('$name', ({ s, warning, disabled, storage, usage }) => {
    const facts = composer_facts(s, false);
    expect([facts.warning, facts.submitDisabled, facts.storageName, facts.usage]).toEqual([warning, disabled, storage, usage]);
  });

  it('counts down the characters, marks the last 79, and names the submit by the phase', () => {
    const near = composer_facts(snap({ draft: 'a'.repeat(4_950), publicStorage: figures() }), true);
    expect([near.charactersLeft, near.nearEnd, near.submitText, near.submitDisabled]).toEqual([50, true, 'Quote', false]);
    expect(composer_facts(snap({ draft: 'a'.repeat(4_920) }), false).nearEnd).toBe(false);
    const uploading = composer_facts(snap({ isPublishing: true, uploadProgress: { attachmentIndex: 1, attachmentName: 'a', attachmentTotal: 2, totalBytes: 3, uploadedBytes: 2 } }), false);
    expect([uploading.submitText, uploading.uploadPercent, uploading.storageDisabled]).toEqual(['Uploading…', 67, true]);
    expect(composer_facts(snap({ isPublishing: true }), false).submitText).toBe('Saving…');
  });
});

describe('"Write a post" on the empty timeline', () => {
  it.each([
    { name: 'public with a candidate', s: snap({ publicStorage: figures() }), shown: true },
    { name: 'public without candidates', s: snap({ publicStorage: figures({ nodeCandidates: [] }) }), shown: false },
    { name: 'public figures not read yet', s: snap({}), shown: false },
    { name: 'one of the user\'s nodes, even offline', s: snap({ selectedNodeId: 'n', nodes: [node('n', { online: false })] }), shown: true },
    { name: 'a node no longer listed', s: snap({ selectedNodeId: 'gone', nodes: [node('n')] }), shown: false },
  ])('$name', ({ s, shown }) => {
    expect(can_write_post(s)).toBe(shown);
  });
});

describe('the picker', () => {
  it('lists the public row and nodes with a private quota, usable by their rules', () => {
    const rows = picker_rows(
      [node('a'), node('off', { online: false }), node('full', { spaces: { private: { quotaBytes: 10, usedBytes: 10 } } }), node('none', { spaces: { private: { quotaBytes: 0, usedBytes: 0 } } })],
      'public',
      figures({ nodeCandidates: [] }),
    );
    expect(rows.map((r) => [r.label, r.usable])).toEqual([
      ['Public Dovrin, shared 1 GB reserve', false],
      ['Host a, Private Dovrin', true],
      ['Host off, Offline', false],
      ['Host full, Private Dovrin', false],
    ]);
  });

  it('reads a public row without a limit as 0 B of 1.0 GB', () => {
    const [row] = picker_rows([], 'public', { usedBytes: 0, reservedBytes: 0 } as PublicStorageFigures);
    expect(`${picker_size(row!.used)} of ${picker_size(row!.limit)}`).toBe('0 B of 1.0 GB');
  });
});

describe('composer actions', () => {
  function fakeFeed() {
    const calls: string[] = [];
    let draft = '';
    const feed = {
      get snapshot() {
        return { draft };
      },
      setDraft: (t: string) => (draft = t),
      addAttachments: (files: File[]) => (calls.push(`add ${files.map((f) => f.name).join(',')}`), files.length),
      addAudioAttachments: () => 0,
      setDraftAttachmentDimensions: (f: File, w: number, h: number) => calls.push(`dims ${f.name} ${w}x${h}`),
      publishPost: async () => (calls.push('publish'), true),
    };
    return { feed: feed as unknown as FeedState, calls };
  }

  it('puts an emoji over the selection and the caret after it', () => {
    const { feed } = fakeFeed();
    const actions = new ComposerActions(feed, async () => null);
    expect(actions.insertEmoji('hello world', 6, 11, '🔥')).toEqual({ text: 'hello 🔥', caret: 8 });
    expect(actions.insertEmoji('ab', 1, 1, '✨')).toEqual({ text: 'a✨b', caret: 2 });
  });

  it('measures pictures but not audio, and a submit waits for the measuring', async () => {
    const { feed, calls } = fakeFeed();
    let release: () => void = () => undefined;
    const gate = new Promise<void>((r) => (release = r));
    const actions = new ComposerActions(feed, async (f) => (await gate, f.name.endsWith('.mp3') ? { width: 1, height: 1 } : { width: 640, height: 360 }));
    actions.attach([new File(['v'], 'clip.mp4', { type: 'video/mp4' }), new File(['a'], 'song.mp3')], false);
    const submitting = actions.submit(null);
    await Promise.resolve();
    expect(calls).toEqual(['add clip.mp4,song.mp3']);
    release();
    await submitting;
    expect(calls).toEqual(['add clip.mp4,song.mp3', 'dims clip.mp4 640x360', 'publish']);
  });

  it('takes pasted file entries, or the file list when there are none, and nothing else', () => {
    const { feed, calls } = fakeFeed();
    const actions = new ComposerActions(feed, async () => null, () => 5);
    const png = new File(['p'], '', { type: 'image/png' });
    const items = [{ kind: 'string', getAsFile: () => null }, { kind: 'file', getAsFile: () => png }] as unknown as DataTransferItemList;
    expect(actions.paste({ items, files: [] as unknown as FileList })).toBe(true);
    expect(actions.paste({ items: [] as unknown as DataTransferItemList, files: [png] as unknown as FileList })).toBe(true);
    expect(actions.paste({ items: [] as unknown as DataTransferItemList, files: [] as unknown as FileList })).toBe(false);
    expect(calls).toEqual(['add pasted-media-5-1.png', 'add pasted-media-5-1.png']);
  });
});

describe("a post's context menu", () => {
  it.each([
    ['  short text  ', 0, 'short text'],
    ['x'.repeat(34), 0, 'x'.repeat(34)],
    [`${'x'.repeat(34)}y`, 0, `${'x'.repeat(34)}…`],
    [`${'x'.repeat(33)}🙂tail`, 0, `${'x'.repeat(33)}…`],
    ['   ', 3, 'Post with 3 media'],
  ])('%j with %d media is titled %j', (body, media, title) => {
    expect(post_menu_title({ body, attachments: Array.from({ length: media }) })).toBe(title);
  });

  it('offers the deletion, dangerous and confirmed', () => {
    const deleted: string[] = [];
    const [item] = post_menu_items({ id: 'p1' }, (id) => deleted.push(id));
    expect(item).toMatchObject({ label: 'Delete post', danger: true, confirm: 'Delete this post?' });
    item!.action();
    expect(deleted).toEqual(['p1']);
  });
});
