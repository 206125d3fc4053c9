// The Selfa area's state: the user's own profile, loaded on entering and saved from the editor.
import { failureText } from '../../lib/failureText.ts';
import { SectionState } from '../../lib/state/index.ts';
import type { ProfilePointer } from './ProfileApi.ts';
import { browserObjectUrls, type ObjectUrls, type OwnProfile, type ProfileChanges, type ProfileGateway } from './ProfileGateway.ts';

export const PROFILE_FRESH_MS = 120_000;
export const PROFILE_STATE_UNAVAILABLE = 'Profile storage is unavailable.';

export type ProfilePhase = 'idle' | 'loading' | 'ready' | 'error' | 'saving';

export interface ProfileSnapshot {
  error: string | null;
  phase: ProfilePhase;
  profile: OwnProfile | null;
}

const IDLE: ProfileSnapshot = Object.freeze({ error: null, phase: 'idle', profile: null });


type Gateway = Pick<ProfileGateway, 'load' | 'save'>;

export class ProfileState extends SectionState<ProfileSnapshot> {
  readonly #gateway: Gateway;
  readonly #urls: ObjectUrls;
  readonly #now: () => number;
  #generation = 0;
  #pointer: ProfilePointer | null = null;
  #loadedAt: number | null = null;
  #refreshing: Promise<void> | null = null;
  #saving = false;

  constructor(gateway: Gateway, urls: ObjectUrls = browserObjectUrls, now: () => number = Date.now) {
    super(IDLE);
    this.#gateway = gateway;
    this.#urls = urls;
    this.#now = now;
  }

  override enter(): void {
    const fresh = this.#loadedAt !== null && this.#now() - this.#loadedAt < PROFILE_FRESH_MS;
    if (this.snapshot.phase === 'ready' && fresh) return;
    void this.refresh();
  }

  override exit(): void {
    this.#generation += 1;
    this.#refreshing = null;
  }

  reset(): void {
    this.#generation += 1;
    this.#loadedAt = null;
    this.#refreshing = null;
    this.#pointer = null;
    this.#revoke(this.snapshot.profile);
    this.publish(IDLE);
  }

  setError(text: string): void {
    this.publish({ ...this.snapshot, error: text, phase: 'ready' });
  }

  refresh(): Promise<void> {
    if (this.#refreshing) return this.#refreshing;
    const generation = ++this.#generation;
    this.publish({ ...this.snapshot, error: null, phase: 'loading' });
    const run = (async () => {
      try {
        const loaded = await this.#gateway.load();
        if (generation !== this.#generation) {
          this.#revoke(loaded?.profile ?? null);
          return;
        }
        const next = loaded?.profile ?? null;
        this.#revoke(this.snapshot.profile, next);
        this.#pointer = loaded?.pointer ?? null;
        this.#loadedAt = this.#now();
        this.publish({ error: null, phase: 'ready', profile: next });
      } catch (failure) {
        if (generation !== this.#generation) return;
        this.publish({ ...this.snapshot, error: failureText(failure, PROFILE_STATE_UNAVAILABLE), phase: 'error' });
      } finally {
        if (generation === this.#generation) this.#refreshing = null;
      }
    })();
    this.#refreshing = run;
    return run;
  }

  async save(changes: ProfileChanges, nodeId: string): Promise<boolean> {
    if (this.#saving) return false;
    this.#saving = true;
    const generation = ++this.#generation;
    this.#refreshing = null;
    const shown = this.snapshot.profile;
    const avatarUrl = shown?.avatarUrl ?? null;
    const bannerUrl = shown?.bannerUrl ?? null;
    this.publish({ ...this.snapshot, error: null, phase: 'saving' });
    try {
      const saved = await this.#gateway.save({ ...changes, nodeId, previous: this.#pointer });
      if (generation !== this.#generation) {
        this.#revoke(saved.profile);
        return false;
      }
      const avatar = saved.profile.avatarUrl ?? (changes.avatar === undefined ? avatarUrl : null);
      const banner = saved.profile.bannerUrl ?? (changes.banner === undefined ? bannerUrl : null);
      for (const old of [avatarUrl, bannerUrl]) {
        if (old && old !== avatar && old !== banner) this.#release(old);
      }
      this.#pointer = saved.commit.pointer;
      this.#loadedAt = this.#now();
      this.publish({ error: null, phase: 'ready', profile: { ...saved.profile, avatarUrl: avatar, bannerUrl: banner } });
      return true;
    } catch (failure) {
      if (generation === this.#generation) this.publish({ ...this.snapshot, error: failureText(failure, PROFILE_STATE_UNAVAILABLE), phase: 'ready' });
      return false;
    } finally {
      this.#saving = false;
    }
  }

  /** Releases the pictures of `profile` that `next` does not show. */
  #revoke(profile: OwnProfile | null, next: OwnProfile | null = null): void {
    if (!profile) return;
    const kept = new Set([next?.avatarUrl, next?.bannerUrl]);
    for (const url of [profile.avatarUrl, profile.bannerUrl]) {
      if (url && !kept.has(url)) this.#release(url);
    }
  }

  // Only the page's own object URLs are released; any other address is left alone.
  #release(url: string): void {
    if (url.startsWith('blob:')) this.#urls.revoke(url);
  }
}
