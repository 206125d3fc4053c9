import type { CanvasDocument, ObjectDocument } from '../document/types.ts';
import type { Platform } from '../../lib/platform.ts';

export type { Platform };

export interface WorkspaceEntry {
  id: string;
  name: string;
  path: string;
  warning?: string;
}

export interface WorkspaceList {
  files: WorkspaceEntry[];
  warnings: string[];
}

export interface KnowledgeObject {
  document: ObjectDocument;
  id: string;
  title: string;
  type: string;
  warning?: string;
}

export interface OpenWorkspace {
  id: string;
  name: string;
  objects: KnowledgeObject[];
  path: string;
  warnings: string[];
  warning?: string;
}

/** The one way from the page to workspaces, objects, canvas documents and canvas media. */
export interface WorkspaceGateway {
  readonly platform: Platform;
  listWorkspaces(): Promise<WorkspaceList>;
  createWorkspace(name: string): Promise<OpenWorkspace>;
  deleteWorkspace(workspaceId: string): Promise<void>;
  openWorkspace(workspaceId: string): Promise<OpenWorkspace>;
  createObject(workspaceId: string, title: string): Promise<KnowledgeObject>;
  deleteObject(workspaceId: string, objectId: string): Promise<void>;
  updateObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<KnowledgeObject>;
  renameObject(workspaceId: string, objectId: string, title: string): Promise<KnowledgeObject>;
  loadCanvasDocument(workspaceId: string): Promise<CanvasDocument>;
  saveCanvasDocument(workspaceId: string, document: CanvasDocument): Promise<void>;
  loadCanvasMedia(workspaceId: string, mediaId: string): Promise<Blob | null>;
  saveCanvasMedia(workspaceId: string, mediaId: string, blob: Blob): Promise<void>;
  deleteCanvasMedia(workspaceId: string, mediaId: string): Promise<void>;
  /** Where a player reads the stored file itself (desktop only); null where it cannot. */
  canvasMediaAddress?(workspaceId: string, mediaId: string, mimeType: string): Promise<string | null>;
}

export function storageLocation(platform: Platform): string {
  return platform === 'desktop' ? 'Documents/Quorlen' : 'Browser storage';
}
