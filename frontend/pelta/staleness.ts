// Work that awaits may be overtaken while it waits: a newer load of the same thing, another
// conversation opened, the user signed out or changed, a message or conversation deleted.
// Each kind of overtaking has one named check here; work takes the check when it starts
// and asks it after every await before it touches the view or the store.

/** True while the work that took it still counts. */
export type StillValid = () => boolean;

type Run = 'list' | 'lifecycle' | 'conversation' | 'search' | 'storage';

export class Staleness {
  readonly #owner: () => string | null;
  #runs: Record<Run, number> = { list: 0, lifecycle: 0, conversation: 0, search: 0, storage: 0 };
  /** Messages removed on this device: an arrival of one of them is not stored again. */
  readonly deletedMessages = new Set<string>();
  /** Conversations whose deletion the user asked for and the service has not yet done. */
  readonly deletingConversations = new Set<string>();

  constructor(owner: () => string | null) {
    this.#owner = owner;
  }

  /** Overtakes the runs of these kinds under way; checks taken afterwards hold again. */
  overtake(...runs: Run[]): void {
    for (const run of runs) this.#runs[run] += 1;
  }

  /** Overtakes everything, deletions included: the engine starts again from nothing. */
  reset(): void {
    this.overtake('list', 'lifecycle', 'conversation', 'search', 'storage');
    this.deletedMessages.clear();
    this.deletingConversations.clear();
  }

  /** No reset since: sign-out, a change of user and a reset all end the lifecycle. */
  sameLifecycle(): StillValid {
    const at = this.#runs.lifecycle;
    return () => at === this.#runs.lifecycle;
  }

  /** The user the work runs for is still the signed-in one. */
  sameOwner(owner: string): StillValid {
    return () => owner === this.#owner();
  }

  /** Synchronisation's check: the same user, and no reset since. */
  sameSignIn(owner: string): StillValid {
    const live = this.sameLifecycle();
    const signedIn = this.sameOwner(owner);
    return () => live() && signedIn();
  }

  /** The conversation open when the work began is still the open one, for the same user. */
  sameConversation(owner: string): StillValid {
    const at = this.#runs.conversation;
    const signedIn = this.sameOwner(owner);
    return () => at === this.#runs.conversation && signedIn();
  }

  /** The conversation-list load is the newest one, in the same lifecycle. */
  newestListLoad(): StillValid {
    const at = this.#runs.list;
    const live = this.sameLifecycle();
    return () => at === this.#runs.list && live();
  }

  /** The user search is the newest one. */
  newestSearch(): StillValid {
    const at = this.#runs.search;
    return () => at === this.#runs.search;
  }

  /** The storage figures load is the newest one. */
  newestStorageLoad(): StillValid {
    const at = this.#runs.storage;
    return () => at === this.#runs.storage;
  }

  /**
   * The message was deleted here, its conversation is being deleted, or `still` no longer
   * holds: an arrival or download of it must not be stored or shown.
   */
  messageGone(messageId: string, conversationId: string, still: StillValid): StillValid {
    return () => this.deletedMessages.has(messageId) || this.deletingConversations.has(conversationId) || !still();
  }

  /** The user asked to delete the conversation while a message to it was on its way. */
  conversationDeleting(peerId: string, live: StillValid): StillValid {
    return () => this.deletingConversations.has(peerId) && live();
  }
}
