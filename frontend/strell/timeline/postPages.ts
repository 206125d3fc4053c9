// The stack of open post pages: the top is the post shown, the ones below are where Back
// returns to.

export const BACK_TO_TIMELINE = 'Back to timeline';
export const BACK_TO_QUOTED = 'Back to quoted post';

export function open_post(key: string): string[] {
  return [key];
}

/** Pushes a quoted post when it is among the loaded posts and not already on top. */
export function open_quoted(stack: readonly string[], key: string, loaded: ReadonlySet<string>): readonly string[] {
  if (!loaded.has(key)) return stack;
  if (stack[stack.length - 1] === key) return stack;
  return [...stack, key];
}

export function pop(stack: readonly string[]): string[] {
  return stack.slice(0, -1);
}

/** Drops open pages whose post left the feed, down to the nearest one still there. */
export function keep_present(stack: readonly string[], loaded: ReadonlySet<string>): readonly string[] {
  let end = stack.length;
  while (end > 0 && !loaded.has(stack[end - 1]!)) end -= 1;
  return end === stack.length ? stack : stack.slice(0, end);
}

export function back_label(stack: readonly string[]): string {
  return stack.length > 1 ? BACK_TO_QUOTED : BACK_TO_TIMELINE;
}
