// What publishing needs of the service's public storage, and the stand-in used when the page
// was put together without a node gateway.
import type { PublicReservation } from '../../dovrin/DovrinGateway.ts';
import type { PublicStorageFigures } from '../../dovrin/records.ts';

export const DEFAULT_PUBLIC_LIMIT = 1_073_741_824;
export const PUBLIC_STORAGE_UNAVAILABLE = 'Public Dovrin storage is unavailable.';

export interface PublicStorageApi {
  publicStorage(): Promise<PublicStorageFigures>;
  reservePublicStorage(nodeId: string, bytes: number): Promise<PublicReservation>;
  renewPublicStorage(reservationId: string): Promise<unknown>;
  commitPublicStorage(reservationId: string, postId: string): Promise<unknown>;
  cancelPublicStorage(reservationId: string): Promise<unknown>;
  releasePublicPost(nodeId: string, postId: string): Promise<unknown>;
}

export const PLACEHOLDER_PUBLIC_STORAGE: PublicStorageApi = {
  publicStorage: () => Promise.resolve({ limitBytes: DEFAULT_PUBLIC_LIMIT, nodeCandidates: [], reservedBytes: 0, usedBytes: 0 }),
  reservePublicStorage: () => Promise.reject(new Error(PUBLIC_STORAGE_UNAVAILABLE)),
  renewPublicStorage: () => Promise.reject(new Error(PUBLIC_STORAGE_UNAVAILABLE)),
  commitPublicStorage: () => Promise.resolve(),
  cancelPublicStorage: () => Promise.resolve(),
  releasePublicPost: () => Promise.resolve(),
};

export function has_public_storage(value: unknown): value is PublicStorageApi {
  if (typeof value !== 'object' || value === null) return false;
  const api = value as Record<string, unknown>;
  return ['publicStorage', 'reservePublicStorage', 'renewPublicStorage', 'commitPublicStorage', 'cancelPublicStorage', 'releasePublicPost'].every(
    (name) => typeof api[name] === 'function',
  );
}

const figure = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** Figures with every amount a finite number and the candidates a list. */
export function plain_figures(figures: PublicStorageFigures): Required<PublicStorageFigures> {
  const candidates = Array.isArray(figures?.nodeCandidates) ? figures.nodeCandidates : [];
  return {
    limitBytes: typeof figures?.limitBytes === 'number' && Number.isFinite(figures.limitBytes) ? figures.limitBytes : DEFAULT_PUBLIC_LIMIT,
    reservedBytes: figure(figures?.reservedBytes),
    usedBytes: figure(figures?.usedBytes),
    nodeCandidates: candidates.filter(
      (c): c is { nodeId: string; availableBytes: number } =>
        typeof c === 'object' && c !== null && typeof c.nodeId === 'string' && typeof c.availableBytes === 'number',
    ),
  };
}
