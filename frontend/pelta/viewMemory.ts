// Where each conversation was scrolled and how tall its messages were drawn, kept for the
// signed-in user's session so that a conversation opens again as it was left.
export interface ScrollPosition {
  atBottom: boolean;
  messageId: string | null;
  offset: number;
  scrollTop: number;
}

export class ViewMemory {
  #scroll = new Map<string, ScrollPosition>();
  #heights = new Map<string, number>();

  rememberScroll(conversationId: string, position: ScrollPosition): void {
    if (!Number.isFinite(position.offset) || !Number.isFinite(position.scrollTop)) return;
    this.#scroll.set(conversationId, {
      atBottom: position.atBottom,
      messageId: position.messageId,
      offset: Math.round(position.offset * 100) / 100,
      scrollTop: Math.max(0, position.scrollTop),
    });
  }

  rememberedScroll(conversationId: string): ScrollPosition | null {
    return this.#scroll.get(conversationId) ?? null;
  }

  forgetScroll(conversationId: string): void {
    this.#scroll.delete(conversationId);
  }

  rememberMessageHeight(layoutKey: string, messageId: string, height: number): void {
    if (!(height > 0) || !Number.isFinite(height)) return;
    const key = `${layoutKey}\u0000${messageId}`;
    this.#heights.set(key, Math.max(this.#heights.get(key) ?? 0, height));
  }

  rememberedMessageHeight(layoutKey: string, messageId: string): number | null {
    return this.#heights.get(`${layoutKey}\u0000${messageId}`) ?? null;
  }

  clear(): void {
    this.#scroll.clear();
    this.#heights.clear();
  }
}
