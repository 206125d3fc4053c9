import { fieldsOf, type LooseRecord } from '../../lib/looseRecord.ts';
import { readObjectDocument } from '../document/documentText.ts';
import { normalize_object_document } from '../document/normalize.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceEntry, WorkspaceList } from './types.ts';

// Every answer is turned into the page's records here, before anyone else sees it.

const asText = (value: unknown): string => (typeof value === 'string' ? value : '');
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

function withWarning<T extends object>(record: T, source: LooseRecord): T & { warning?: string } {
  return typeof source.warning === 'string' ? { ...record, warning: source.warning } : record;
}

export function toWorkspaceEntry(value: unknown): WorkspaceEntry {
  const v = fieldsOf(value);
  return withWarning({ id: asText(v.id), name: asText(v.name), path: asText(v.path) }, v);
}

export function toWorkspaceList(value: unknown): WorkspaceList {
  const v = fieldsOf(value);
  return { files: Array.isArray(v.files) ? v.files.map(toWorkspaceEntry) : [], warnings: texts(v.warnings) };
}

export function toKnowledgeObject(value: unknown): KnowledgeObject {
  const v = fieldsOf(value);
  // A browser record carries the document itself, a native record its written text.
  const document = 'document' in v && v.document !== undefined
    ? normalize_object_document(v.document)
    : readObjectDocument(typeof v.documentJson === 'string' ? v.documentJson : null);
  return withWarning({ document, id: asText(v.id), title: asText(v.title), type: asText(v.type) }, v);
}

export function toOpenWorkspace(value: unknown): OpenWorkspace {
  const v = fieldsOf(value);
  return withWarning(
    {
      id: asText(v.id),
      name: asText(v.name),
      objects: Array.isArray(v.objects) ? v.objects.map(toKnowledgeObject) : [],
      path: asText(v.path),
      warnings: texts(v.warnings),
    },
    v,
  );
}

export function entryOf(workspace: OpenWorkspace): WorkspaceEntry {
  return withWarning({ id: workspace.id, name: workspace.name, path: workspace.path }, workspace as unknown as LooseRecord);
}
