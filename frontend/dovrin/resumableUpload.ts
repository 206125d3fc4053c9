// One file to a node over tus 1.0.0: create, PATCH until done, recover from a failed PATCH
// by asking the node how far it got.
import { base64_of_text } from './encoding.ts';
import { public_reservation_header, sleep_ms } from './nodeRequest.ts';
import type { NodeConnection } from './NodeConnection.ts';
import { TUS_VERSION, offset_header, type ProgressCallback } from './nodeUpload.ts';

export interface UploadFile {
  blob: Blob;
  name: string;
  mimeType: string;
  size: number;
}

export const PRIVATE_UPLOADS_PATH = '/files';
export const PUBLIC_UPLOADS_PATH = '/v1/spaces/public/files';
/** The largest PATCH body while the connection uses a relay route. */
export const RELAY_SLICE_BYTES = 8_388_608;
export const RECOVERIES_IN_A_ROW = 6;
export const RECOVERY_STEP_MS = 250;
export const RESUME_TIMEOUT_MS = 5_000;

export const INVALID_LOCATION = 'Dovrin returned an invalid upload location.';
export const INVALID_OFFSET = 'Dovrin returned an invalid resumable upload offset.';
export const CANNOT_RESUME = 'Dovrin could not resume the interrupted upload.';

type Connection = Pick<NodeConnection, 'fetch' | 'patch' | 'usesRelay'>;

/** Answers the new upload's id. A failed upload is deleted on the node before it reports. */
export async function upload_resumable(
  connection: Connection,
  uploadsPath: string,
  file: UploadFile,
  onProgress?: ProgressCallback,
  reservationId?: string | null,
): Promise<string> {
  const reservation = public_reservation_header(reservationId);
  const created = await connection.fetch(uploadsPath, {
    method: 'POST',
    headers: {
      'tus-resumable': TUS_VERSION,
      'upload-length': String(file.size),
      'upload-metadata': `filename ${base64_of_text(file.name)},filetype ${base64_of_text(file.mimeType)}`,
      ...reservation,
    },
  });
  const location = created.headers.get('location') ?? '';
  await created.arrayBuffer().catch(() => undefined);
  const prefix = `${uploadsPath}/`;
  if (!location.startsWith(prefix)) throw new Error(INVALID_LOCATION);

  try {
    await transfer(connection, location, file, reservation, onProgress, reservationId);
  } catch (failure) {
    try {
      const abandoned = await connection.fetch(location, {
        method: 'DELETE',
        headers: { 'tus-resumable': TUS_VERSION, ...reservation },
      });
      await abandoned.arrayBuffer();
    } catch {
      // Best effort: the upload's own failure is what the caller reports.
    }
    throw failure;
  }
  return location.slice(prefix.length);
}

async function transfer(
  connection: Connection,
  location: string,
  file: UploadFile,
  reservation: Record<string, string>,
  onProgress: ProgressCallback | undefined,
  reservationId: string | null | undefined,
): Promise<void> {
  let offset = 0;
  let failures = 0;
  while (offset < file.size) {
    const end = connection.usesRelay() ? Math.min(file.size, offset + RELAY_SLICE_BYTES) : file.size;
    const slice = file.blob.slice(offset, end);
    try {
      const next = await connection.patch(location, slice, offset, onProgress, reservationId);
      if (!Number.isSafeInteger(next) || next <= offset || next > file.size) throw new Error(INVALID_OFFSET);
      offset = next;
      failures = 0;
      onProgress?.(offset);
      continue;
    } catch (failure) {
      failures += 1;
      if (failures > RECOVERIES_IN_A_ROW) throw failure;
    }
    await sleep_ms(failures * RECOVERY_STEP_MS);
    const reply = await connection.fetch(
      location,
      { method: 'HEAD', headers: { 'tus-resumable': TUS_VERSION, ...reservation } },
      RESUME_TIMEOUT_MS,
    );
    const serverOffset = offset_header(reply.headers.get('upload-offset'));
    await reply.arrayBuffer().catch(() => undefined);
    if (!Number.isSafeInteger(serverOffset) || serverOffset < offset || serverOffset > file.size) {
      throw new Error(CANNOT_RESUME);
    }
    if (serverOffset > offset) failures = 0;
    offset = serverOffset;
    onProgress?.(offset);
  }
}
