// The context menu of one of the user's posts: titled by its text, offering its deletion.
import type { ContextMenuItem } from '../../ui/contextMenu/contextMenuState.svelte.ts';

export const MENU_TITLE_LENGTH = 34;

/** The first 34 UTF-16 units of the trimmed text (with "…" when longer), or the media count. */
export function post_menu_title(post: { body: string; attachments: readonly unknown[] }): string {
  const text = post.body.trim();
  if (text === '') return `Post with ${post.attachments.length} media`;
  if (text.length <= MENU_TITLE_LENGTH) return text;
  let end = MENU_TITLE_LENGTH;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

export function post_menu_items(post: { id: string }, deletePost: (postId: string) => unknown): ContextMenuItem[] {
  return [{ id: 'delete-post', label: 'Delete post', danger: true, confirm: 'Delete this post?', action: () => void deletePost(post.id) }];
}
