// Which descriptions a connection holds and its signalling state, moved as a browser's peer
// connection moves them: the page reads them right after each step settles (the polite
// side's collision check, the held candidates), so they cannot wait for the shell's events.
import type { Description } from './rtcRecords.ts';

export interface Descriptions {
  signalingState: RTCSignalingState;
  currentLocal: Description | null;
  pendingLocal: Description | null;
  currentRemote: Description | null;
  pendingRemote: Description | null;
}

export const INITIAL_DESCRIPTIONS: Descriptions = Object.freeze({
  signalingState: 'stable',
  currentLocal: null,
  pendingLocal: null,
  currentRemote: null,
  pendingRemote: null,
});

function wrongState(what: string, state: RTCSignalingState): DOMException {
  return new DOMException(`Cannot set ${what} in the signaling state ${state}.`, 'InvalidStateError');
}

/** The type an implicit local description takes in this state; throws where there is none. */
export function implicit_local_type(state: RTCSignalingState): 'offer' | 'answer' {
  if (state === 'stable' || state === 'have-local-offer') return 'offer';
  if (state === 'have-remote-offer') return 'answer';
  throw wrongState('a local description', state);
}

/** Throws as the browser does when `type` may not be set locally now. */
export function check_local(state: Descriptions, type: Description['type']): void {
  const s = state.signalingState;
  const allowed =
    (type === 'offer' && (s === 'stable' || s === 'have-local-offer')) ||
    (type === 'answer' && s === 'have-remote-offer') ||
    (type === 'rollback' && s === 'have-local-offer');
  if (!allowed) throw wrongState(`a local ${type}`, s);
}

/** Throws as the browser does when `type` may not be set as the remote description now. */
export function check_remote(state: Descriptions, type: Description['type']): void {
  const s = state.signalingState;
  const allowed =
    (type === 'offer' && (s === 'stable' || s === 'have-local-offer' || s === 'have-remote-offer')) ||
    (type === 'answer' && s === 'have-local-offer') ||
    (type === 'rollback' && s === 'have-remote-offer');
  if (!allowed) throw wrongState(`a remote ${type}`, s);
}

export function after_local(state: Descriptions, description: Description): Descriptions {
  check_local(state, description.type);
  switch (description.type) {
    case 'offer':
      return { ...state, signalingState: 'have-local-offer', pendingLocal: description };
    case 'answer':
      return {
        signalingState: 'stable',
        currentLocal: description,
        pendingLocal: null,
        currentRemote: state.pendingRemote,
        pendingRemote: null,
      };
    case 'rollback':
      return { ...state, signalingState: 'stable', pendingLocal: null };
  }
}

/** An offer over a pending local offer first rolls that offer back (the implicit rollback). */
export function after_remote(state: Descriptions, description: Description): Descriptions {
  check_remote(state, description.type);
  switch (description.type) {
    case 'offer':
      return { ...state, signalingState: 'have-remote-offer', pendingLocal: null, pendingRemote: description };
    case 'answer':
      return {
        signalingState: 'stable',
        currentLocal: state.pendingLocal,
        pendingLocal: null,
        currentRemote: description,
        pendingRemote: null,
      };
    case 'rollback':
      return { ...state, signalingState: 'stable', pendingRemote: null };
  }
}
