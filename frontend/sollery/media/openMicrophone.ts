// Opens the chosen microphone, and makes sure the system really opened that one: a browser
// may silently hand out another input when the asked-for device is busy or gone.

export const NO_MEDIA_CAPTURE = 'Microphone access is not supported on this device.';
export const NO_DEVICE_CHOICE = 'This system cannot select an individual microphone.';
export const NO_AUDIO_TRACK = 'The selected microphone did not provide an audio track.';
export const SYSTEM_DEFAULT_LABEL = 'System default';

export function other_microphone_text(label: string): string {
  return `The system opened “${label}” instead of the selected microphone.`;
}

export interface OpenedMicrophone {
  deviceId: string;
  label: string;
  stream: MediaStream;
}

export type MediaDevicesSource = () => MediaDevices | undefined;

const pageMediaDevices: MediaDevicesSource = () =>
  typeof navigator === 'undefined' ? undefined : (navigator.mediaDevices ?? undefined);

function reported_device(track: MediaStreamTrack): string {
  try {
    return track.getSettings?.().deviceId ?? '';
  } catch {
    return '';
  }
}

/** "default", or a track that names no device, counts as the asked-for one. */
function matches(track: MediaStreamTrack, asked: string): boolean {
  const reported = reported_device(track);
  return asked === 'default' || reported === '' || reported === asked;
}

function stop(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

export async function open_microphone(deviceId: string, source: MediaDevicesSource = pageMediaDevices): Promise<OpenedMicrophone> {
  const devices = source();
  if (!devices || typeof devices.getUserMedia !== 'function') throw new Error(NO_MEDIA_CAPTURE);
  if (deviceId !== '' && devices.getSupportedConstraints?.().deviceId !== true) throw new Error(NO_DEVICE_CHOICE);
  const audio: MediaTrackConstraints = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
  if (deviceId !== '') audio.deviceId = { exact: deviceId };
  const stream = await devices.getUserMedia({ audio, video: false });
  const track = stream.getAudioTracks()[0];
  if (!track) {
    stop(stream);
    throw new Error(NO_AUDIO_TRACK);
  }
  const label = track.label || SYSTEM_DEFAULT_LABEL;
  if (deviceId !== '' && !matches(track, deviceId)) {
    try {
      await track.applyConstraints({ deviceId: { exact: deviceId } });
    } catch {
      // judged by what the track reports next
    }
    if (!matches(track, deviceId)) {
      stop(stream);
      throw new Error(other_microphone_text(label));
    }
  }
  return { deviceId: reported_device(track) || deviceId, label, stream };
}
