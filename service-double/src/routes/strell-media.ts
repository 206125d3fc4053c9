// The feed's media fixtures on the double's node hosts: small committed files of known
// types and sizes, stored as a node's files so the content paths serve them with byte
// ranges, and scripted failures of one file's content requests.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { DoubleState } from '../state.ts';
import { nodeHosts, type ItemSpace, type NodeFault } from './nodeHosts.ts';
import { strellPosts } from './strell-posts.ts';

export interface MediaFixture {
  file: string;
  kind: 'image' | 'gif' | 'video' | 'audio';
  mimeType: string;
  width?: number;
  height?: number;
}

export const STRELL_MEDIA = {
  wide: { file: 'wide.png', kind: 'image', mimeType: 'image/png', width: 800, height: 200 },
  tall: { file: 'tall.png', kind: 'image', mimeType: 'image/png', width: 100, height: 2000 },
  square: { file: 'square.jpg', kind: 'image', mimeType: 'image/jpeg', width: 400, height: 300 },
  loop: { file: 'loop.gif', kind: 'gif', mimeType: 'image/gif', width: 120, height: 80 },
  clip: { file: 'clip.webm', kind: 'video', mimeType: 'video/webm', width: 320, height: 180 },
  mp3: { file: 'tone.mp3', kind: 'audio', mimeType: 'audio/mpeg' },
  ogg: { file: 'tone.ogg', kind: 'audio', mimeType: 'audio/ogg' },
} as const satisfies Record<string, MediaFixture>;

export type MediaName = keyof typeof STRELL_MEDIA;

const folder = resolve(import.meta.dirname, '../../fixtures/strell');

export function media_bytes(name: MediaName): Buffer {
  return readFileSync(resolve(folder, STRELL_MEDIA[name].file));
}

export interface StoredAttachment {
  id: string;
  kind: string;
  mimeType: string;
  name: string;
  size: number;
  width?: number;
  height?: number;
}

/**
 * Stores a fixture on a node and returns the attachment record a post carries. With
 * `withDimensions` false the record leaves the size out, as uploads from some clients do.
 */
export function addStrellMedia(state: DoubleState, nodeId: string, space: ItemSpace, name: MediaName, options: { label?: string; withDimensions?: boolean } = {}): StoredAttachment {
  const fixture: MediaFixture = STRELL_MEDIA[name];
  const bytes = media_bytes(name);
  const label = options.label ?? fixture.file;
  const id = strellPosts(state).addFile(nodeId, space, bytes, fixture.mimeType, label);
  const record: StoredAttachment = { id, kind: fixture.kind, mimeType: fixture.mimeType, name: label, size: bytes.length };
  if (options.withDimensions !== false && fixture.width && fixture.height) {
    record.width = fixture.width;
    record.height = fixture.height;
  }
  return record;
}

const CONTENT = { private: '/v1/files', public: '/v1/spaces/public/content' } as const;

/** Content requests for one file fail (`times` of them, all when Infinity) or answer late. */
export function failStrellMedia(state: DoubleState, nodeId: string, space: ItemSpace, attachmentId: string, fault: Omit<NodeFault, 'method' | 'path' | 'nodeId'> = {}): void {
  const scripted: NodeFault = { method: 'GET', path: `${CONTENT[space]}/${encodeURIComponent(attachmentId)}`, nodeId, times: 1, ...fault };
  if (scripted.status === undefined && !scripted.delayMs && !scripted.close && !scripted.hang) scripted.status = 503;
  nodeHosts(state).faults.push(scripted);
}
