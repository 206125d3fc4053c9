// What the front end reads of the service's node records.

export type StorageSpace = 'private' | 'public';

export interface SpaceUsage {
  quotaBytes: number;
  usedBytes: number;
}

export interface NodeSpaces {
  private: SpaceUsage;
  public: SpaceUsage;
}

export interface NodePolicy {
  allowDownloads: boolean;
  allowUploads: boolean;
  chargingOnly: boolean;
  ownerOnly: boolean;
  wifiOnly: boolean;
}

export interface NodeMetrics {
  appVersion: string | null;
  androidSdk: number | null;
  batteryPercent: number | null;
  charging: boolean | null;
  memoryAvailableBytes: number | null;
  memoryTotalBytes: number | null;
  networkType: string | null;
  networkMetered: boolean | null;
  coordinatorLatencyMs: number | null;
  networkDownBps: number | null;
  networkUpBps: number | null;
  diskReadBps: number | null;
  diskWriteBps: number | null;
  storageAvailableBytes: number | null;
}

export interface NodeDiagnostics {
  completedAt: number | null;
  requestedAt: number | null;
  running: boolean;
}

export interface NodeRecord {
  id: string;
  deviceName: string;
  online: boolean;
  /** Unix seconds; also the record's version. */
  lastSeenAt: number;
  createdAt: number;
  quotaBytes: number;
  usedBytes: number;
  spaces: NodeSpaces;
  policy: NodePolicy;
  metrics: NodeMetrics;
  protocol: string;
  localAddresses: string[];
  port: number | null;
  observedAddress: string | null;
  diagnostics: NodeDiagnostics;
}

export interface SpaceQuotas {
  privateQuotaBytes: number;
  publicQuotaBytes: number;
}

export type StorageItemKind = 'file' | 'strell-post' | 'pelta-envelope' | 'sarnet-message';

export interface StorageItem {
  id: string;
  storageKey: string;
  kind: StorageItemKind;
  name: string;
  owner: string;
  sizeBytes: number;
  createdAt: number;
  completed: boolean;
  deletable: boolean;
  mimeType: string | null;
  preview: string | null;
  nodeId: string;
  nodeName: string;
  space: StorageSpace;
}

export interface NodeUsage {
  usedBytes: number;
  spaces: NodeSpaces;
}

export interface StorageClearResult {
  deletedBytes: number;
  deletedPosts: number;
  deletedUploads: number;
}

/** The feed's public storage figures, forwarded for the feed. */
export interface PublicStorageFigures {
  limitBytes: number;
  reservedBytes: number;
  usedBytes: number;
  nodeCandidates?: Array<{ nodeId: string; availableBytes: number }>;
}
