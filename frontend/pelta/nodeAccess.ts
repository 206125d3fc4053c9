// What messaging needs of the storage-node client and of the public-storage reservations.
// The node area supplies the real ones; tests supply fakes.

export interface NodeRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
}

/** One open connection to one storage node. */
export interface PeltaNodeConnection {
  json(path: string, init?: NodeRequestInit, timeoutMs?: number): Promise<unknown>;
  blob(path: string, mimeType: string, timeoutMs?: number): Promise<Blob>;
  fetch(path: string, init?: NodeRequestInit, timeoutMs?: number): Promise<Response>;
}

export interface UploadFile {
  blob: Blob;
  name: string;
  mimeType: string;
  size: number;
}

export interface PeltaNodeAccess {
  /** Fails when the node cannot be reached. */
  open(nodeId: string): Promise<PeltaNodeConnection>;
  /** Uploads one file resumably and answers the node's file identifier. */
  upload(
    connection: PeltaNodeConnection,
    uploadsPath: string,
    file: UploadFile,
    onProgress: (bytesSent: number) => void,
    reservationId?: string,
  ): Promise<string>;
}

export interface PublicNodeCandidate {
  nodeId: string;
  availableBytes: number;
}

export interface PublicStorageStatus {
  limitBytes: number;
  usedBytes: number;
  reservedBytes: number;
  nodeCandidates: PublicNodeCandidate[];
}

export interface PublicStorageAccess {
  publicStorage(): Promise<PublicStorageStatus>;
  reservePublicStorage(nodeId: string, bytes: number): Promise<{ reservationId: string }>;
  commitPublicStorage(reservationId: string, itemId: string): Promise<void>;
  cancelPublicStorage(reservationId: string): Promise<void>;
  releasePublicPost(nodeId: string, itemId: string): Promise<void>;
}

/** The HTTP status a node failure carries, when it carries one. */
export function failureStatus(failure: unknown): number | undefined {
  if (typeof failure !== 'object' || failure === null || !('status' in failure)) return undefined;
  const status = (failure as { status: unknown }).status;
  return typeof status === 'number' ? status : undefined;
}
