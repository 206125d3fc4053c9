// What an author badge keeps: the profile it asked for, whether its popover is open, and
// which image addresses failed. The popover closes a moment after the pointer or focus
// leaves, so moving from the button onto the popover keeps it open.
import { accentBackground, displayName, type AuthorProfile } from './authorProfile.ts';

export const POPOVER_CLOSE_MS = 120;

/** What a badge asks of the feed state; a feed without these shows no profiles. */
export interface AuthorProfileReader {
  loadAuthorProfile?(username: string): Promise<AuthorProfile | null>;
  reloadAuthorMedia?(username: string, failedUrl: string): Promise<AuthorProfile | null>;
}

export function initialOf(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '?';
}

export function badgeLabel(name: string, opens: boolean): string {
  return `${opens ? 'Open' : 'Show'} ${name}'s public profile`;
}

export class AuthorBadgeState {
  profile = $state.raw<AuthorProfile | null>(null);
  loaded = $state(false);
  open = $state(false);
  /** Addresses that failed to load even after one fresh address. */
  failed = $state.raw<ReadonlySet<string>>(new Set());
  author = $state<string | null>(null);
  #asked = false;
  #retried = new Set<string>();
  #timer: ReturnType<typeof setTimeout> | null = null;

  get name(): string {
    return displayName(this.author ?? '', this.profile);
  }

  get initial(): string {
    return initialOf(this.name);
  }

  get background(): string {
    return accentBackground(this.profile?.accentColor);
  }

  image(url: string | null | undefined): string | null {
    return url && !this.failed.has(url) ? url : null;
  }

  /** Follows the badge's properties: a new author starts over; an active badge asks once. */
  sync(author: string, active: boolean, reader: AuthorProfileReader | null | undefined): void {
    if (author !== this.author) {
      this.author = author;
      this.#asked = false;
      this.#retried = new Set();
      this.profile = null;
      this.loaded = false;
      this.failed = new Set();
    }
    if (!active || this.loaded || this.#asked) return;
    this.#asked = true;
    if (typeof reader?.loadAuthorProfile !== 'function') {
      this.loaded = true;
      return;
    }
    void reader.loadAuthorProfile(author).then(
      (profile) => this.#accept(author, profile),
      () => this.#accept(author, null),
    );
  }

  #accept(author: string, profile: AuthorProfile | null): void {
    if (author !== this.author) return;
    this.profile = profile;
    this.loaded = true;
  }

  /** An image failed: one fresh address is tried, after that the initial or glow stays. */
  imageFailed(url: string, reader: AuthorProfileReader | null | undefined): void {
    const author = this.author;
    if (author === null) return;
    if (this.#retried.has(url) || typeof reader?.reloadAuthorMedia !== 'function') {
      this.failed = new Set([...this.failed, url]);
      return;
    }
    this.#retried.add(url);
    void reader.reloadAuthorMedia(author, url).then(
      (profile) => {
        if (author !== this.author) return;
        const fresh = profile && profile.avatarUrl !== url && profile.bannerUrl !== url;
        if (fresh) {
          for (const next of [profile.avatarUrl, profile.bannerUrl]) if (next) this.#retried.add(next);
          this.profile = profile;
        } else this.failed = new Set([...this.failed, url]);
      },
      () => (this.failed = new Set([...this.failed, url])),
    );
  }

  show(): void {
    this.#cancelClose();
    this.open = true;
  }

  hideSoon(): void {
    this.#cancelClose();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.open = false;
    }, POPOVER_CLOSE_MS);
  }

  hide(): void {
    this.#cancelClose();
    this.open = false;
  }

  toggle(): void {
    if (this.open) this.hide();
    else this.show();
  }

  #cancelClose(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  dispose(): void {
    this.#cancelClose();
  }
}
