// Reading other users' profiles: the directory says where each one lives, then each document
// and the addresses of its images come straight from the author's node.
import { map_pooled_settled } from '../../dovrin/pooled.ts';
import { DOCUMENT_LIMIT, PROFILE_DOCUMENT_TYPE, readDocument } from '../profile/profileDocument.ts';
import { authorProfile, directoryEntry, imageRef, mediaKey, type AuthorProfile, type ProfileDirectoryEntry } from './authorProfile.ts';

export const AUTHOR_READS_AT_ONCE = 6;
export const AUTHOR_DOCUMENT_TIMEOUT_MS = 15_000;
export const PUBLIC_CONTENT_PATH = '/v1/spaces/public/content';

export interface ProfileDirectory {
  lookup(usernames: readonly string[]): Promise<unknown[]>;
}

/** What reading a profile needs of a node connection. */
export interface AuthorConnection {
  blob(path: string, mimeType: string, timeout?: number): Promise<Blob>;
  streamUrl(path: string): Promise<string>;
  /** The connection's access record; its ticket's end (seconds) bounds how long an address lives. */
  access?: { expiresAt?: number };
}

export type WithNode = <T>(nodeId: string, operation: (connection: AuthorConnection) => Promise<T>) => Promise<T>;

const contentPath = (fileId: string) => `${PUBLIC_CONTENT_PATH}/${encodeURIComponent(fileId)}`;

/** The image's streaming address, tagged with its media key; null when the node cannot give one. */
export async function profileMediaUrl(connection: AuthorConnection, reference: { fileId: string } | null, key: string | null): Promise<string | null> {
  if (!reference || !key) return null;
  try {
    return `${await connection.streamUrl(contentPath(reference.fileId))}&v=${encodeURIComponent(key)}`;
  } catch {
    return null;
  }
}

export async function readAuthorProfile(connection: AuthorConnection, entry: ProfileDirectoryEntry): Promise<AuthorProfile | null> {
  const blob = await connection.blob(contentPath(entry.profileFileId), PROFILE_DOCUMENT_TYPE, AUTHOR_DOCUMENT_TIMEOUT_MS);
  if (blob.size > DOCUMENT_LIMIT) return null;
  let doc;
  try {
    doc = readDocument(JSON.parse(await blob.text()));
  } catch {
    return null;
  }
  if (!doc) return null;
  const avatar = imageRef(entry.avatarFileId, entry.avatarMimeType, doc.avatar);
  const banner = imageRef(entry.bannerFileId, entry.bannerMimeType, doc.banner);
  const avatarHash = mediaKey(entry.nodeId, avatar);
  const bannerHash = mediaKey(entry.nodeId, banner);
  const [avatarUrl, bannerUrl] = await Promise.all([
    profileMediaUrl(connection, avatar, avatarHash),
    profileMediaUrl(connection, banner, bannerHash),
  ]);
  const ticketEnd = connection.access?.expiresAt;
  const mediaExpiresAt = (avatarUrl || bannerUrl) && typeof ticketEnd === 'number' && Number.isFinite(ticketEnd) ? ticketEnd * 1000 : null;
  return authorProfile(entry, doc, { avatarHash, avatarUrl, bannerHash, bannerUrl, mediaExpiresAt });
}

/** The profiles found for the names, in the directory's order; failures count as no profile. */
export async function loadAuthorProfiles(
  directory: ProfileDirectory | null,
  usernames: readonly string[],
  read: (entry: ProfileDirectoryEntry) => Promise<AuthorProfile | null>,
): Promise<AuthorProfile[]> {
  if (!directory || usernames.length === 0) return [];
  const entries = (await directory.lookup(usernames)).map(directoryEntry).filter((e): e is ProfileDirectoryEntry => e !== null);
  const results = await map_pooled_settled(entries, AUTHOR_READS_AT_ONCE, read);
  return results.flatMap((r) => (r.status === 'fulfilled' && r.value ? [r.value] : []));
}
