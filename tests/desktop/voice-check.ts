// The call's modules as one classic script for the desktop flow to inject into the client's
// page: the voice session and the microphone opener, nothing that ships.
import { VoiceSession } from '../../frontend/sarnet/voice/VoiceSession.ts';
import { open_microphone } from '../../frontend/sollery/media/mediaDevices.ts';

declare global {
  interface Window {
    quorlenVoiceCheck: { VoiceSession: typeof VoiceSession; open_microphone: typeof open_microphone };
  }
}

window.quorlenVoiceCheck = { VoiceSession, open_microphone };
