// Messaging's way onto storage nodes: the page's node client, opened through the node
// gateway's access records.
import { NodeConnection, type AccessSource } from '../dovrin/NodeConnection.ts';
import { upload_resumable } from '../dovrin/resumableUpload.ts';
import type { PeltaNodeAccess } from './nodeAccess.ts';

export function peltaNodeAccess(nodes: AccessSource): PeltaNodeAccess {
  return {
    open: (nodeId) => NodeConnection.open(nodes, nodeId),
    upload: (connection, uploadsPath, file, onProgress, reservationId) =>
      upload_resumable(connection as NodeConnection, uploadsPath, file, onProgress, reservationId),
  };
}
