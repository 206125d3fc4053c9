// Reading the user's profile (the service's pointer, then the files on the node) and saving
// a new version under a storage reservation.
import type { ProfileCommit, ProfileCommitInput, ProfilePointer, ProfileRequests } from './ProfileApi.ts';
import {
  AVATAR_LIMIT,
  BANNER_LIMIT,
  DOCUMENT_LIMIT,
  PROFILE_DOCUMENT_NAME,
  PROFILE_DOCUMENT_TYPE,
  PROFILE_RESERVATION_LIMIT,
  SIZING_FILE_ID,
  buildDocument,
  documentText,
  normalizeProfileTexts,
  readDocument,
  shownWebsite,
  utf8Length,
  type AccentColor,
  type ProfileMediaRef,
  type ProfileTextInput,
} from './profileDocument.ts';

export type FileSpace = 'public' | 'private';

export interface UploadSource {
  blob: Blob;
  mimeType: string;
  name: string;
  size: number;
}

/** The node file operations a profile needs: the feed gateway's, over its pooled connections. */
export interface ProfileFiles {
  uploadFile(nodeId: string, space: FileSpace, file: UploadSource, reservationId?: string): Promise<string>;
  downloadFile(nodeId: string, space: FileSpace, fileId: string, mimeType: string): Promise<Blob>;
  deleteFile(nodeId: string, space: FileSpace, fileId: string): Promise<void>;
  /** Forgets node connections, whose tickets belong to the user who opened them. */
  resetSession?(): void;
}

export interface OwnProfile {
  accentColor: AccentColor | null;
  avatarMimeType: string | null;
  avatarSize: number;
  avatarUrl: string | null;
  bannerMimeType: string | null;
  bannerSize: number;
  bannerUrl: string | null;
  description: string;
  headline: string;
  location: string;
  nickname: string;
  nodeId: string;
  pronouns: string;
  status: string;
  /** Seconds since the Unix epoch, as the service keeps it. */
  updatedAt: number;
  website: string;
}

/** An image of the changes: a file replaces, null removes, absent keeps the published one. */
export type ImageChange = File | Blob | null | undefined;

export interface ProfileChanges extends ProfileTextInput {
  avatar?: ImageChange;
  banner?: ImageChange;
}

export interface ProfileSaveRequest extends ProfileChanges {
  nodeId: string;
  previous: ProfilePointer | null;
}

export interface ProfileLoad {
  pointer: ProfilePointer;
  profile: OwnProfile;
}

export interface ProfileSave {
  commit: ProfileCommit;
  profile: OwnProfile;
}

export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}

export const browserObjectUrls: ObjectUrls = {
  create: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url),
};

const OCTET = 'application/octet-stream';
const PROFILE_SPACE: FileSpace = 'public';

interface CompletedPointer extends ProfilePointer {
  avatarFileId: string | null;
  avatarMimeType: string | null;
  avatarSize: number;
  bannerFileId: string | null;
  bannerMimeType: string | null;
  bannerSize: number;
}

const blankToNull = (v: string | null | undefined) => (typeof v === 'string' && v !== '' ? v : null);

export class ProfileGateway {
  readonly #api: ProfileRequests;
  readonly #files: ProfileFiles;
  readonly #urls: ObjectUrls;
  readonly #now: () => number;

  constructor(api: ProfileRequests, files: ProfileFiles, urls: ObjectUrls = browserObjectUrls, now: () => number = Date.now) {
    this.#api = api;
    this.#files = files;
    this.#urls = urls;
    this.#now = now;
  }

  resetSession(): void {
    this.#files.resetSession?.();
  }

  async load(): Promise<ProfileLoad | null> {
    const pointer = await this.#api.get();
    if (!pointer) return null;
    const blob = await this.#files.downloadFile(pointer.nodeId, PROFILE_SPACE, pointer.profileFileId, PROFILE_DOCUMENT_TYPE);
    if (blob.size > DOCUMENT_LIMIT) throw new Error('The stored profile is too large.');
    const doc = readDocument(JSON.parse(await blob.text()));
    if (!doc) throw new Error('The stored profile is invalid.');

    const completed: CompletedPointer = {
      ...pointer,
      avatarFileId: blankToNull(pointer.avatarFileId) ?? doc.avatar?.fileId ?? null,
      avatarMimeType: blankToNull(pointer.avatarMimeType) ?? doc.avatar?.mimeType ?? null,
      avatarSize: pointer.avatarSize ?? doc.avatar?.size ?? 0,
      bannerFileId: blankToNull(pointer.bannerFileId) ?? doc.banner?.fileId ?? null,
      bannerMimeType: blankToNull(pointer.bannerMimeType) ?? doc.banner?.mimeType ?? null,
      bannerSize: pointer.bannerSize ?? doc.banner?.size ?? 0,
    };
    const [avatarUrl, bannerUrl] = await Promise.all([
      this.#mediaUrl(completed.nodeId, completed.avatarFileId, completed.avatarMimeType),
      this.#mediaUrl(completed.nodeId, completed.bannerFileId, completed.bannerMimeType),
    ]);
    return {
      pointer: completed,
      profile: {
        accentColor: doc.accentColor,
        avatarMimeType: completed.avatarMimeType,
        avatarSize: completed.avatarSize,
        avatarUrl,
        bannerMimeType: completed.bannerMimeType,
        bannerSize: completed.bannerSize,
        bannerUrl,
        description: doc.description,
        headline: doc.headline,
        location: doc.location,
        nickname: doc.nickname,
        nodeId: completed.nodeId,
        pronouns: doc.pronouns,
        status: doc.status,
        updatedAt: completed.updatedAt,
        website: shownWebsite(doc.website),
      },
    };
  }

  async #mediaUrl(nodeId: string, fileId: string | null, mimeType: string | null): Promise<string | null> {
    if (!fileId) return null;
    try {
      return this.#urls.create(await this.#files.downloadFile(nodeId, PROFILE_SPACE, fileId, mimeType ?? OCTET));
    } catch {
      // A missing picture does not hide the profile.
      return null;
    }
  }

  async save(request: ProfileSaveRequest): Promise<ProfileSave> {
    const checked = normalizeProfileTexts(request);
    if (!checked.ok) throw new Error(checked.error);
    const texts = checked.texts;
    checkImage(request.avatar, AVATAR_LIMIT, 'Avatar', '4 MB');
    checkImage(request.banner, BANNER_LIMIT, 'Banner', '8 MB');

    const previous = request.previous;
    let avatar = keptImage(request.avatar, previous?.avatarFileId, previous?.avatarMimeType, previous?.avatarSize);
    let banner = keptImage(request.banner, previous?.bannerFileId, previous?.bannerMimeType, previous?.bannerSize);
    // A pointer names one node for all its files: a kept image moves with the profile.
    const oldNode = previous?.nodeId || request.nodeId;
    const moving = oldNode !== request.nodeId;
    const avatarCopy = moving && avatar ? await this.#copyOf(oldNode, avatar, 'avatar') : null;
    const bannerCopy = moving && banner ? await this.#copyOf(oldNode, banner, 'banner') : null;
    if (avatar && avatarCopy) avatar = { ...avatar, size: avatarCopy.size };
    if (banner && bannerCopy) banner = { ...banner, size: bannerCopy.size };
    const sizing = (change: ImageChange, kept: ProfileMediaRef | null): ProfileMediaRef | null =>
      change ? { fileId: SIZING_FILE_ID, mimeType: change.type || 'image/*', size: change.size } : kept;
    const sizingAvatar = sizing(request.avatar, avatar);
    const sizingBanner = sizing(request.banner, banner);
    const total =
      utf8Length(documentText(buildDocument(texts, sizingAvatar, sizingBanner, this.#now()))) +
      (sizingAvatar?.size ?? 0) +
      (sizingBanner?.size ?? 0);
    if (total > PROFILE_RESERVATION_LIMIT) throw new Error('The profile is too large.');

    const { reservationId } = await this.#api.reserve(request.nodeId, total);
    const uploaded: string[] = [];
    const upload = async (blob: Blob, mimeType: string, name: string) => {
      const fileId = await this.#files.uploadFile(request.nodeId, PROFILE_SPACE, { blob, mimeType, name, size: blob.size }, reservationId);
      uploaded.push(fileId);
      return fileId;
    };
    let commit: ProfileCommit;
    try {
      const avatarFile = request.avatar || avatarCopy;
      if (avatarFile) {
        const type = request.avatar ? request.avatar.type || OCTET : avatar!.mimeType;
        avatar = { fileId: await upload(avatarFile, type, 'profile-avatar'), mimeType: type, size: avatarFile.size };
      }
      const bannerFile = request.banner || bannerCopy;
      if (bannerFile) {
        const type = request.banner ? request.banner.type || OCTET : banner!.mimeType;
        banner = { fileId: await upload(bannerFile, type, 'profile-banner'), mimeType: type, size: bannerFile.size };
      }
      const text = documentText(buildDocument(texts, avatar, banner, this.#now()));
      const bytes = new TextEncoder().encode(text);
      if (bytes.length > DOCUMENT_LIMIT) throw new Error('The profile text is too large.');
      const profileFileId = await upload(new Blob([bytes], { type: PROFILE_DOCUMENT_TYPE }), PROFILE_DOCUMENT_TYPE, PROFILE_DOCUMENT_NAME);
      const input: ProfileCommitInput = {
        avatarFileId: avatar?.fileId ?? null,
        avatarMimeType: avatar?.mimeType ?? null,
        avatarSize: avatar?.size ?? 0,
        bannerFileId: banner?.fileId ?? null,
        bannerMimeType: banner?.mimeType ?? null,
        bannerSize: banner?.size ?? 0,
        profileFileId,
        profileSize: bytes.length,
      };
      commit = await this.#commit(reservationId, input, previous);
    } catch (failure) {
      await Promise.allSettled([
        ...uploaded.map((fileId) => this.#files.deleteFile(request.nodeId, PROFILE_SPACE, fileId)),
        this.#api.cancel(reservationId),
      ]);
      throw failure;
    }

    await this.#deletePrevious(commit, request.nodeId);
    return {
      commit,
      profile: {
        ...texts,
        avatarMimeType: avatar?.mimeType ?? null,
        avatarSize: avatar?.size ?? 0,
        avatarUrl: request.avatar ? this.#urls.create(request.avatar) : null,
        bannerMimeType: banner?.mimeType ?? null,
        bannerSize: banner?.size ?? 0,
        bannerUrl: request.banner ? this.#urls.create(request.banner) : null,
        nodeId: commit.pointer.nodeId,
        updatedAt: commit.pointer.updatedAt,
      },
    };
  }

  /**
   * A commit whose reply was lost may still have been applied; cleaning up then would delete
   * the files the service now points at, so the pointer is read back before giving up.
   */
  async #commit(reservationId: string, input: ProfileCommitInput, previous: ProfilePointer | null): Promise<ProfileCommit> {
    try {
      return await this.#api.commit(reservationId, input);
    } catch (failure) {
      const current = await this.#api.get().catch(() => null);
      if (current && current.profileFileId === input.profileFileId) return { pointer: current, previous };
      throw failure;
    }
  }

  /** The bytes of a kept image on the profile's old node, read before anything is reserved. */
  async #copyOf(nodeId: string, ref: ProfileMediaRef, label: 'avatar' | 'banner'): Promise<Blob> {
    try {
      return await this.#files.downloadFile(nodeId, PROFILE_SPACE, ref.fileId, ref.mimeType);
    } catch {
      throw new Error(`Your current ${label} is on a Dovrin that cannot be reached. Choose the ${label} again to save your profile.`);
    }
  }

  async #deletePrevious({ pointer, previous }: ProfileCommit, saveNode: string): Promise<void> {
    if (!previous) return;
    const node = previous.nodeId || saveNode;
    // A file stays only where the new pointer still names it: the same file on the same node.
    const stillNamed = (fileId: string, current: string | null | undefined) => node === pointer.nodeId && fileId === current;
    const stale = [previous.profileFileId];
    if (previous.avatarFileId && !stillNamed(previous.avatarFileId, pointer.avatarFileId)) stale.push(previous.avatarFileId);
    if (previous.bannerFileId && !stillNamed(previous.bannerFileId, pointer.bannerFileId)) stale.push(previous.bannerFileId);
    await Promise.allSettled(stale.filter(Boolean).map((fileId) => this.#files.deleteFile(node, PROFILE_SPACE, fileId)));
  }
}

function checkImage(file: ImageChange, limit: number, label: string, limitText: string): void {
  if (!file) return;
  if (file.size > limit) throw new Error(`${label} must be ${limitText} or smaller.`);
  if (!file.type.startsWith('image/')) throw new Error(`${label} must be an image.`);
}

function keptImage(
  change: ImageChange,
  fileId: string | null | undefined,
  mimeType: string | null | undefined,
  size: number | null | undefined,
): ProfileMediaRef | null {
  if (change !== undefined || !fileId) return null;
  return { fileId, mimeType: mimeType || OCTET, size: size ?? 0 };
}
