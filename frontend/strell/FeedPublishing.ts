// Publishing: the draft (text, files, a quote given back after a failure), the post put on its
// node with the upload's progress, and a post deleted from its node.
import type { FeedContext } from './feedContext.ts';
import { failure_text } from './failureText.ts';
import { feed_post_key, type FeedPost } from './feedPosts.ts';
import { checked_dimensions, cut_text, type StrellQuote } from './posts.ts';
import type { PostFile, PublishedPost, UploadProgress } from './publish/createPost.ts';
import { DRAFT_LIMIT, draft_files, with_dimensions, type DraftAttachment } from './publish/draftFiles.ts';
import { figures_after_publish, published_feed_post } from './publish/publishedPost.ts';
import { post_size } from './publish/postSize.ts';
import { PUBLIC_TARGET } from './storageTarget.ts';

export const STRELL_STORAGE_UNAVAILABLE = 'Strell storage is unavailable.';

function random_id(): string {
  return crypto.randomUUID();
}

export class FeedPublishing {
  readonly #feed: FeedContext;
  /** Drops the bookkeeping of a post that leaves the feed. */
  readonly #forgetPost: (post: FeedPost) => void;

  constructor(feed: FeedContext, forgetPost: (post: FeedPost) => void) {
    this.#feed = feed;
    this.#forgetPost = forgetPost;
  }

  setDraft(text: string): void {
    const draft = cut_text(String(text), DRAFT_LIMIT);
    if (draft !== this.#feed.snapshot.draft) this.#feed.patch({ draft });
  }

  addFiles(files: readonly File[], audioOnly: boolean): number {
    const feed = this.#feed;
    if (feed.snapshot.isPublishing) return 0;
    const { added, error } = draft_files(feed.snapshot.draftAttachments, files, audioOnly, {
      createId: feed.options.createId ?? random_id,
      createObjectUrl: (blob) => feed.createObjectUrl(blob),
    });
    feed.patch({ draftAttachments: [...feed.snapshot.draftAttachments, ...added], attachmentError: error });
    return added.length;
  }

  removeAttachment(id: string): void {
    const s = this.#feed.snapshot;
    const gone = s.draftAttachments.find((a) => a.id === id);
    if (s.isPublishing || !gone) return;
    this.#feed.release(gone);
    this.#feed.patch({ draftAttachments: s.draftAttachments.filter((a) => a !== gone), attachmentError: null });
  }

  setAttachmentDimensions(file: Blob, width: number, height: number): void {
    const dims = checked_dimensions(width, height);
    if (!dims) return;
    let changed = false;
    const list = this.#feed.snapshot.draftAttachments.map((a) => {
      if (a.blob !== file || (a.width === dims.width && a.height === dims.height)) return a;
      changed = true;
      return { ...a, ...dims };
    });
    if (changed) this.#feed.patch({ draftAttachments: list });
  }

  /**
   * True once the post is on its node. The outcome is the real one even when the area was
   * left meanwhile; a failure then hands the text, files and quote back to the draft.
   */
  async publish(quote?: StrellQuote | null): Promise<boolean> {
    const feed = this.#feed;
    const s = feed.snapshot;
    const target = s.selectedNodeId;
    const text = s.draft.trim();
    const drafted = s.draftAttachments;
    const files: PostFile[] = drafted.map(with_dimensions);
    const quoted = quote ?? null;
    if (!target || (text === '' && files.length === 0 && !quoted) || s.isPublishing) return false;
    feed.generation += 1;
    const lifecycle = feed.lifecycle;
    const epoch = feed.cacheEpoch;
    const here = () => lifecycle === feed.lifecycle;
    const first = files[0];
    const totalBytes = files.reduce((sum, f) => sum + f.size, 0);
    feed.patch({
      isPublishing: true,
      storageError: null,
      draftQuote: null,
      uploadProgress: first
        ? { attachmentIndex: 1, attachmentName: first.name, attachmentTotal: files.length, totalBytes, uploadedBytes: 0 }
        : null,
    });
    const onProgress = (progress: UploadProgress) => {
      if (here() && feed.snapshot.isPublishing) feed.patch({ uploadProgress: progress });
    };
    let published: PublishedPost;
    try {
      if (typeof feed.gateway.publishPost !== 'function') throw new Error(STRELL_STORAGE_UNAVAILABLE);
      published = await feed.gateway.publishPost(target, text, files, onProgress, quoted);
    } catch (failure) {
      const storageError = failure_text(failure);
      if (here()) feed.patch({ isPublishing: false, uploadProgress: null, storageError });
      else if (epoch === feed.cacheEpoch) this.#giveBack(text, drafted, quoted, storageError);
      return false;
    }
    if (!here()) return true;
    feed.releaseAll(feed.snapshot.draftAttachments);
    const post = published_feed_post(published, files, (blob) => feed.createObjectUrl(blob));
    const size = post_size(text, files, quoted);
    const publicStorage = target === PUBLIC_TARGET ? figures_after_publish(feed.snapshot.publicStorage, post.nodeId, size) : feed.snapshot.publicStorage;
    const key = feed_post_key(post);
    const others = feed.snapshot.posts.filter((p) => feed_post_key(p) !== key);
    for (const p of feed.snapshot.posts) if (!others.includes(p)) this.#forgetPost(p);
    feed.patch({
      attachmentError: null,
      draft: '',
      draftAttachments: [],
      draftQuote: null,
      isPublishing: false,
      uploadProgress: null,
      posts: [post, ...others],
      publicStorage,
    });
    feed.persist();
    feed.options.onStorageChanged?.(post.nodeId, post.space);
    return true;
  }

  /** Puts a publish that failed after the area was left back into an untouched draft. */
  #giveBack(text: string, drafted: readonly DraftAttachment[], quote: StrellQuote | null, storageError: string): void {
    const feed = this.#feed;
    const s = feed.snapshot;
    if (s.isPublishing || s.draft !== '' || s.draftAttachments.length > 0) {
      feed.patch({ storageError });
      return;
    }
    const draftAttachments: DraftAttachment[] = [];
    for (const a of drafted) {
      try {
        draftAttachments.push({ ...a, url: feed.createObjectUrl(a.blob), objectUrl: true });
      } catch {
        // A file whose preview cannot be made again is still in the user's hands outside.
      }
    }
    feed.patch({ draft: text, draftAttachments, draftQuote: quote, storageError });
  }

  /** True once the post is gone from its node; the outcome is the real one even after leaving. */
  async delete(postId: string): Promise<boolean> {
    const feed = this.#feed;
    const found = feed.snapshot.posts.filter((p) => p.id === postId);
    const post = found[0];
    if (found.length !== 1 || !post) return false;
    if (typeof feed.gateway.deletePost !== 'function') return false;
    const lifecycle = feed.lifecycle;
    try {
      await feed.gateway.deletePost(post.nodeId, post.id, post.space);
    } catch (failure) {
      if (lifecycle === feed.lifecycle) feed.patch({ storageError: failure_text(failure) });
      return false;
    }
    let publicStorage = feed.snapshot.publicStorage;
    if (post.space === 'public' && typeof feed.gateway.publicFigures === 'function') {
      try {
        publicStorage = await feed.gateway.publicFigures();
      } catch {
        // The figures shown stay until the next refresh.
      }
    }
    if (lifecycle !== feed.lifecycle) return true;
    const key = feed_post_key(post);
    const gone = feed.snapshot.posts.find((p) => feed_post_key(p) === key);
    if (gone) this.#forgetPost(gone);
    feed.patch({ posts: feed.snapshot.posts.filter((p) => feed_post_key(p) !== key), publicStorage, storageError: null });
    feed.persist();
    feed.options.onStorageChanged?.(post.nodeId, post.space);
    return true;
  }
}
