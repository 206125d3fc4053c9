// The public profile document kept on a node, and the rules for writing and reading it.
// Lengths are counted in UTF-16 code units, as the editor's counters count them.

export const PROFILE_DOCUMENT_NAME = 'quorlen-profile.json';
export const PROFILE_DOCUMENT_TYPE = 'application/json';
export const DOCUMENT_LIMIT = 32_768;
export const AVATAR_LIMIT = 4_194_304;
export const BANNER_LIMIT = 8_388_608;
export const PROFILE_RESERVATION_LIMIT = 12_615_680;
export const SIZING_FILE_ID = '00000000-0000-4000-8000-000000000000';
export const ACCENT_COLORS = ['mint', 'ocean', 'sunset', 'violet'] as const;
export type AccentColor = (typeof ACCENT_COLORS)[number];

export const TEXT_LIMITS = {
  description: 280,
  headline: 120,
  location: 80,
  nickname: 64,
  pronouns: 48,
  status: 100,
  website: 200,
} as const;

export interface ProfileMediaRef {
  fileId: string;
  mimeType: string;
  size: number;
}

/** Written with its keys in this order. */
export interface ProfileDocument {
  accentColor: AccentColor | null;
  description: string;
  headline: string;
  location: string;
  nickname: string;
  pronouns: string;
  status: string;
  website: string;
  avatar: ProfileMediaRef | null;
  banner: ProfileMediaRef | null;
  updatedAt: number;
  version: 1;
}

/** The texts of a profile after the save's checks. */
export interface ProfileTexts {
  accentColor: AccentColor | null;
  description: string;
  headline: string;
  location: string;
  nickname: string;
  pronouns: string;
  status: string;
  website: string;
}

export function isAccentColor(value: unknown): value is AccentColor {
  return typeof value === 'string' && (ACCENT_COLORS as readonly string[]).includes(value);
}

/**
 * The stored form of a website: an http or https address without user name or password, in
 * its normalized form (scheme and host lower-cased, a bare host ending in "/"). Null when the
 * text is no such address.
 */
export function normalizeWebsite(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.username !== '' || url.password !== '') return null;
  return url.href;
}

/** The document's JSON text, keys in the written order. */
export function documentText(doc: ProfileDocument): string {
  const media = (ref: ProfileMediaRef | null) =>
    ref === null ? null : { fileId: ref.fileId, mimeType: ref.mimeType, size: ref.size };
  return JSON.stringify({
    accentColor: doc.accentColor,
    description: doc.description,
    headline: doc.headline,
    location: doc.location,
    nickname: doc.nickname,
    pronouns: doc.pronouns,
    status: doc.status,
    website: doc.website,
    avatar: media(doc.avatar),
    banner: media(doc.banner),
    updatedAt: doc.updatedAt,
    version: 1,
  });
}

export function buildDocument(
  texts: ProfileTexts,
  avatar: ProfileMediaRef | null,
  banner: ProfileMediaRef | null,
  updatedAt: number,
): ProfileDocument {
  return { ...texts, avatar, banner, updatedAt, version: 1 };
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

function optionalText(value: unknown, limit: number): boolean {
  return value === undefined || (typeof value === 'string' && value.length <= limit);
}

function mediaRef(value: unknown, limit: number): value is ProfileMediaRef {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const ref = value as Record<string, unknown>;
  return (
    typeof ref.fileId === 'string' &&
    ref.fileId.length > 0 &&
    typeof ref.mimeType === 'string' &&
    ref.mimeType.length <= 120 &&
    typeof ref.size === 'number' &&
    Number.isInteger(ref.size) &&
    ref.size >= 0 &&
    ref.size <= limit
  );
}

/** The parsed document when every read rule holds, else null. */
export function readDocument(value: unknown): ProfileDocument | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const doc = value as Record<string, unknown>;
  const accentOk = doc.accentColor === undefined || doc.accentColor === null || isAccentColor(doc.accentColor);
  const valid =
    accentOk &&
    typeof doc.description === 'string' &&
    doc.description.length <= TEXT_LIMITS.description &&
    optionalText(doc.headline, TEXT_LIMITS.headline) &&
    optionalText(doc.location, TEXT_LIMITS.location) &&
    typeof doc.nickname === 'string' &&
    doc.nickname.length <= TEXT_LIMITS.nickname &&
    optionalText(doc.pronouns, TEXT_LIMITS.pronouns) &&
    optionalText(doc.status, TEXT_LIMITS.status) &&
    optionalText(doc.website, TEXT_LIMITS.website) &&
    'avatar' in doc &&
    (doc.avatar === null || mediaRef(doc.avatar, AVATAR_LIMIT)) &&
    (doc.banner === undefined || doc.banner === null || mediaRef(doc.banner, BANNER_LIMIT)) &&
    typeof doc.updatedAt === 'number' &&
    Number.isFinite(doc.updatedAt) &&
    doc.version === 1;
  if (!valid) return null;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    accentColor: isAccentColor(doc.accentColor) ? doc.accentColor : null,
    description: doc.description as string,
    headline: text(doc.headline),
    location: text(doc.location),
    nickname: doc.nickname as string,
    pronouns: text(doc.pronouns),
    status: text(doc.status),
    website: text(doc.website),
    avatar: (doc.avatar as ProfileMediaRef | null) ?? null,
    banner: (doc.banner as ProfileMediaRef | null | undefined) ?? null,
    updatedAt: doc.updatedAt as number,
    version: 1,
  };
}

/** The website a loaded profile shows: the stored text when it is a valid address, else empty. */
export function shownWebsite(stored: string): string {
  return stored.length <= TEXT_LIMITS.website && normalizeWebsite(stored) !== null ? stored : '';
}

export interface ProfileTextInput {
  accentColor?: string | null;
  description?: string;
  headline?: string;
  location?: string;
  nickname?: string;
  pronouns?: string;
  status?: string;
  website?: string;
}

export type TextCheck = { ok: true; texts: ProfileTexts } | { ok: false; error: string };

/** The save's text checks, in their order; the first broken one is the error. */
export function normalizeProfileTexts(input: ProfileTextInput): TextCheck {
  const trimmed = (v: string | undefined) => (v ?? '').trim();
  const fail = (error: string): TextCheck => ({ ok: false, error });
  const accentColor = isAccentColor(input.accentColor) ? input.accentColor : null;
  const description = trimmed(input.description);
  if (description.length > TEXT_LIMITS.description) return fail('Description must be 280 characters or less.');
  const headline = trimmed(input.headline);
  if (headline.length > TEXT_LIMITS.headline) return fail('Headline must be 120 characters or less.');
  const location = trimmed(input.location);
  if (location.length > TEXT_LIMITS.location) return fail('Location must be 80 characters or less.');
  const nickname = trimmed(input.nickname);
  if (nickname.length < 1 || nickname.length > TEXT_LIMITS.nickname) return fail('Nickname must be 1–64 characters.');
  const pronouns = trimmed(input.pronouns);
  if (pronouns.length > TEXT_LIMITS.pronouns) return fail('Pronouns must be 48 characters or less.');
  const status = trimmed(input.status);
  if (status.length > TEXT_LIMITS.status) return fail('Status must be 100 characters or less.');
  let website = trimmed(input.website);
  if (website !== '') {
    if (website.length > TEXT_LIMITS.website) return fail('Website must be 200 characters or less.');
    const normalized = normalizeWebsite(website);
    if (normalized === null) return fail('Website must start with https:// or http://.');
    // Normalizing can lengthen the address ("…com" → "…com/"); a stored form past the limit
    // would make the whole document unreadable, so it is held to the same limit.
    if (normalized.length > TEXT_LIMITS.website) return fail('Website must be 200 characters or less.');
    website = normalized;
  }
  return { ok: true, texts: { accentColor, description, headline, location, nickname, pronouns, status, website } };
}
