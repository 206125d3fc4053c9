// The "Edit profile" dialog's form: its fields, the chosen pictures and the checks before saving.
import type { OwnProfile, ProfileChanges } from './ProfileGateway.ts';
import { AVATAR_LIMIT, BANNER_LIMIT, TEXT_LIMITS, isAccentColor, normalizeWebsite, type AccentColor } from './profileDocument.ts';

export type ImageSlot = 'avatar' | 'banner';

const LIMITS: Record<ImageSlot, { bytes: number; label: string }> = {
  avatar: { bytes: AVATAR_LIMIT, label: 'Avatar' },
  banner: { bytes: BANNER_LIMIT, label: 'Banner' },
};

export interface PreviewUrls {
  create(file: Blob): string;
  revoke(url: string): void;
}

const browserPreviews: PreviewUrls = {
  create: (file) => URL.createObjectURL(file),
  revoke: (url) => URL.revokeObjectURL(url),
};

/** The editor's checks, in the order it reports them; null when all pass. */
export function editorFieldError(fields: {
  nickname: string;
  description: string;
  headline: string;
  pronouns: string;
  location: string;
  status: string;
  website: string;
}): string | null {
  const nickname = fields.nickname.trim();
  if (nickname.length < 1 || nickname.length > TEXT_LIMITS.nickname) return 'Nickname must be 1–64 characters.';
  if (fields.description.trim().length > TEXT_LIMITS.description) return 'Description must be 280 characters or less.';
  if (fields.headline.trim().length > TEXT_LIMITS.headline) return 'Headline must be 120 characters or less.';
  if (fields.pronouns.trim().length > TEXT_LIMITS.pronouns) return 'Pronouns must be 48 characters or less.';
  if (fields.location.trim().length > TEXT_LIMITS.location) return 'Location must be 80 characters or less.';
  if (fields.status.trim().length > TEXT_LIMITS.status) return 'Status must be 100 characters or less.';
  const website = fields.website.trim();
  if (website !== '' && website.length > TEXT_LIMITS.website) return 'Website must be 200 characters or less.';
  if (website !== '' && normalizeWebsite(website) === null) return 'Website must start with https:// or http://.';
  return null;
}

export class ProfileEditorForm {
  nickname = $state('');
  headline = $state('');
  status = $state('');
  pronouns = $state('');
  location = $state('');
  website = $state('');
  description = $state('');
  accentColor = $state<AccentColor | null>(null);
  /** Absent: unchanged; null: removed; a file: replaces the published picture. */
  avatar = $state<File | null | undefined>(undefined);
  banner = $state<File | null | undefined>(undefined);
  avatarPreview = $state<string | null>(null);
  bannerPreview = $state<string | null>(null);
  error = $state<string | null>(null);
  readonly currentAvatar: string | null;
  readonly currentBanner: string | null;
  readonly #previews: PreviewUrls;

  constructor(profile: OwnProfile | null, username: string, previews: PreviewUrls = browserPreviews) {
    this.#previews = previews;
    this.nickname = profile?.nickname ?? username;
    this.headline = profile?.headline ?? '';
    this.status = profile?.status ?? '';
    this.pronouns = profile?.pronouns ?? '';
    this.location = profile?.location ?? '';
    this.website = profile?.website ?? '';
    this.description = profile?.description ?? '';
    this.accentColor = isAccentColor(profile?.accentColor) ? profile.accentColor : null;
    this.currentAvatar = profile?.avatarUrl ?? null;
    this.currentBanner = profile?.bannerUrl ?? null;
  }

  /** The picture the preview shows: the new file, else the published one unless removed. */
  shown(slot: ImageSlot): { url: string; fresh: boolean } | null {
    const preview = slot === 'avatar' ? this.avatarPreview : this.bannerPreview;
    if (preview) return { url: preview, fresh: true };
    const choice = slot === 'avatar' ? this.avatar : this.banner;
    const current = slot === 'avatar' ? this.currentAvatar : this.currentBanner;
    return choice === undefined && current ? { url: current, fresh: false } : null;
  }

  canRemove(slot: ImageSlot): boolean {
    return this.shown(slot) !== null;
  }

  /** Takes the first chosen file; answers false when it was refused (the input is then cleared). */
  choose(slot: ImageSlot, file: File | undefined): boolean {
    if (!file) return true;
    const { bytes, label } = LIMITS[slot];
    if (file.size > bytes) {
      this.error = `${label} must be ${Math.round(bytes / 1_048_576)} MB or smaller.`;
      return false;
    }
    if (!file.type.startsWith('image/')) {
      this.error = `${label} must be an image.`;
      return false;
    }
    this.#releasePreview(slot);
    this.error = null;
    if (slot === 'avatar') {
      this.avatar = file;
      this.avatarPreview = this.#previews.create(file);
    } else {
      this.banner = file;
      this.bannerPreview = this.#previews.create(file);
    }
    return true;
  }

  remove(slot: ImageSlot): void {
    this.#releasePreview(slot);
    if (slot === 'avatar') this.avatar = null;
    else this.banner = null;
  }

  /** The changes to save, or null with the error set when a check fails. */
  changes(): ProfileChanges | null {
    this.error = editorFieldError(this);
    if (this.error) return null;
    const changes: ProfileChanges = {
      accentColor: this.accentColor,
      description: this.description.trim(),
      headline: this.headline.trim(),
      location: this.location.trim(),
      nickname: this.nickname.trim(),
      pronouns: this.pronouns.trim(),
      status: this.status.trim(),
      website: this.website.trim(),
    };
    if (this.avatar !== undefined) changes.avatar = this.avatar;
    if (this.banner !== undefined) changes.banner = this.banner;
    return changes;
  }

  dispose(): void {
    this.#releasePreview('avatar');
    this.#releasePreview('banner');
  }

  #releasePreview(slot: ImageSlot): void {
    const url = slot === 'avatar' ? this.avatarPreview : this.bannerPreview;
    if (url) this.#previews.revoke(url);
    if (slot === 'avatar') this.avatarPreview = null;
    else this.bannerPreview = null;
  }
}
