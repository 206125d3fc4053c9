// Other users' public profiles as the feed shows them: the directory's entries, the user-name
// rules, and the profile built from a document read on the author's node.
import { isAccentColor, shownWebsite, type AccentColor, type ProfileDocument, type ProfileMediaRef } from '../profile/profileDocument.ts';

/** One element of the directory reply; the image fields may be missing or null. */
export interface ProfileDirectoryEntry {
  username: string;
  nodeId: string;
  profileFileId: string;
  avatarFileId?: string | null;
  avatarMimeType?: string | null;
  bannerFileId?: string | null;
  bannerMimeType?: string | null;
}

export interface AuthorProfile {
  accentColor: AccentColor | null;
  /** Media key: node, ":" and file; null without an image. */
  avatarHash: string | null;
  avatarUrl: string | null;
  bannerHash: string | null;
  bannerUrl: string | null;
  description: string;
  headline: string;
  location: string;
  nickname: string;
  pronouns: string;
  status: string;
  username: string;
  website: string;
  /** When the access ticket inside the image addresses runs out (ms since the epoch), if known. */
  mediaExpiresAt: number | null;
}

// Names the feed may show a profile for: one letter or digit, or 3 to 32 of a–z, 0–9 and "_"
// starting and ending with a letter or digit.
const FEED_NAME = /^[a-z0-9](?:[a-z0-9_]{1,30}[a-z0-9])?$/;
// The directory answers only names of 3 to 32 characters; a shorter one would fail the whole
// batch it travels in.
const LOOKUP_NAME = /^[a-z0-9][a-z0-9_]{1,30}[a-z0-9]$/;

/** The trimmed, lower-cased name when the feed's rule admits it, else null. */
export function feedUsername(name: unknown): string | null {
  if (typeof name !== 'string') return null;
  const normalized = name.trim().toLowerCase();
  return FEED_NAME.test(normalized) ? normalized : null;
}

/** Whether the directory can be asked for the (normalized) name. */
export function lookupName(name: string): boolean {
  return LOOKUP_NAME.test(name);
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** A directory element the page can use, or null. */
export function directoryEntry(value: unknown): ProfileDirectoryEntry | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const e = value as Record<string, unknown>;
  const username = text(e.username);
  const nodeId = text(e.nodeId);
  const profileFileId = text(e.profileFileId);
  if (!username || !nodeId || !profileFileId) return null;
  return {
    username,
    nodeId,
    profileFileId,
    avatarFileId: text(e.avatarFileId),
    avatarMimeType: text(e.avatarMimeType),
    bannerFileId: text(e.bannerFileId),
    bannerMimeType: text(e.bannerMimeType),
  };
}

/** The entry's own image fields come first; the document's reference is the fallback. */
export function imageRef(fileId: string | null | undefined, mimeType: string | null | undefined, fromDocument: ProfileMediaRef | null): { fileId: string; mimeType: string } | null {
  if (fileId) return { fileId, mimeType: mimeType || 'image/*' };
  return fromDocument ? { fileId: fromDocument.fileId, mimeType: fromDocument.mimeType } : null;
}

export function mediaKey(nodeId: string, ref: { fileId: string } | null): string | null {
  return ref ? `${nodeId}:${ref.fileId}` : null;
}

export function authorProfile(
  entry: ProfileDirectoryEntry,
  doc: ProfileDocument,
  media: { avatarHash: string | null; avatarUrl: string | null; bannerHash: string | null; bannerUrl: string | null; mediaExpiresAt: number | null },
): AuthorProfile {
  return {
    accentColor: isAccentColor(doc.accentColor) ? doc.accentColor : null,
    ...media,
    description: doc.description,
    headline: doc.headline,
    location: doc.location,
    nickname: doc.nickname,
    pronouns: doc.pronouns,
    status: doc.status,
    username: entry.username,
    website: shownWebsite(doc.website),
  };
}

/** The nickname when it has a visible character, else the user name. */
export function displayName(author: string, profile: AuthorProfile | null): string {
  return profile && profile.nickname.trim() !== '' ? profile.nickname : author;
}

export const ACCENT_GRADIENTS: Record<AccentColor, string> = {
  mint: 'linear-gradient(125deg, #2d9c78, #79cbb1)',
  ocean: 'linear-gradient(125deg, #3c71b8, #85b6e2)',
  sunset: 'linear-gradient(125deg, #c76c66, #e4b477)',
  violet: 'linear-gradient(125deg, #6554d9, #a79ae9)',
};
export const DEFAULT_GRADIENT = 'linear-gradient(125deg, var(--accent), color-mix(in srgb, var(--accent) 35%, #72b8c2))';

export function accentBackground(accent: AccentColor | null | undefined): string {
  return accent ? ACCENT_GRADIENTS[accent] : DEFAULT_GRADIENT;
}
