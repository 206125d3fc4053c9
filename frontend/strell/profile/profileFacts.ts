// What the Selfa page derives from a profile for display.
import { normalizeWebsite, type AccentColor } from './profileDocument.ts';

export const ACCENT_OPTIONS: ReadonlyArray<{ label: string; value: AccentColor | null; color: string | null }> = [
  { label: 'Default', value: null, color: null },
  { label: 'Violet', value: 'violet', color: '#5b54e0' },
  { label: 'Ocean', value: 'ocean', color: '#3278b7' },
  { label: 'Mint', value: 'mint', color: '#269875' },
  { label: 'Sunset', value: 'sunset', color: '#c56d54' },
];

/** The first whole character, upper-cased; a name starting with an emoji keeps the emoji whole. */
export function initialOf(name: string, fallback = '?'): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : fallback;
}

export function memberSince(createdAtSeconds: number, locale?: string): string {
  return new Date(createdAtSeconds * 1000).toLocaleDateString(locale, { month: 'long', year: 'numeric' });
}

export function lastUpdated(updatedAtSeconds: number | null | undefined, locale?: string): string {
  if (!updatedAtSeconds) return 'Not published yet';
  return new Date(updatedAtSeconds * 1000).toLocaleDateString(locale, { dateStyle: 'medium' });
}

/** The link of a stored website, or null when it is no valid address. */
export function websiteLink(website: string): { href: string; text: string } | null {
  const href = website.trim() === '' ? null : normalizeWebsite(website.trim());
  if (!href) return null;
  return { href, text: href.replace(/^https?:\/\//, '').replace(/\/$/, '') };
}

/** The page's accent style: violet is the default one. */
export function accentStyle(accent: AccentColor | null | undefined): AccentColor {
  return accent === 'mint' || accent === 'ocean' || accent === 'sunset' ? accent : 'violet';
}
