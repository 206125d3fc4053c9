// Makes one delivery from the inbox or a history page ready for this device: asks the
// transport for its message, keeps a complete local copy over an incomplete arrival, and
// stores the result, dropping it whenever the message turns out to be messageGone meanwhile.
import type { PeltaLocalStore } from './localStore.ts';
import type { PreparedDelivery } from './messageView.ts';
import type { StillValid } from './staleness.ts';
import { mergeStatus } from './status.ts';
import type { PeltaTransport } from './transport.ts';
import { isComplete, type Delivery } from './types.ts';

export interface PreparationStores {
  local: PeltaLocalStore;
  transport: Pick<PeltaTransport, 'prepare'>;
}

export async function prepareDelivery(
  stores: PreparationStores,
  owner: string,
  delivery: Delivery,
  messageGone: StillValid,
  onStored: (conversationId: string) => void,
): Promise<PreparedDelivery | null> {
  if (messageGone()) return null;
  let local = await stores.local.get(owner, delivery.id);
  let prepared;
  try {
    prepared = await stores.transport.prepare(owner, delivery, local);
  } catch {
    if (!local || messageGone()) return null;
    await stores.local.updateStatus(owner, delivery.id, delivery.status);
    return { message: { ...local, status: mergeStatus(local.status, delivery.status) }, pending: null, verified: false, replacesPayload: false };
  }
  if (messageGone()) return null;
  let replaces = prepared.replaceLocal;
  if (!local && replaces) {
    // Another preparation of the same delivery may have stored it meanwhile.
    local = await stores.local.get(owner, delivery.id);
  }
  let message = prepared.message;
  let pending = prepared.pending;
  if (local && isComplete(local) && !isComplete(message)) {
    message = { ...local, status: mergeStatus(local.status, message.status) };
    replaces = false;
    pending = null;
  }
  if (messageGone()) return null;
  if (local && !replaces) await stores.local.updateStatus(owner, delivery.id, message.status);
  else await stores.local.put(owner, message);
  if (messageGone()) {
    // Deleted while it was being stored: it must not stay behind.
    await stores.local.delete(owner, delivery.id).catch(() => null);
    return null;
  }
  onStored(message.conversationId);
  return { message, pending, verified: true, replacesPayload: replaces };
}
