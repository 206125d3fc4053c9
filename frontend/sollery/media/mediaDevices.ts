// The page's microphones and speakers as the Audio & Video settings use them: opening the
// chosen microphone and proving it is the one asked for, routing the monitor to the chosen
// speakers, the level meter's figure, and the sentence a device failure shows.
import { failureText } from '../../lib/failureText.ts';

export const NO_CAPTURE = 'Microphone access is not supported on this device.';
export const NO_DEVICE_CHOICE = 'This system cannot select an individual microphone.';
export const NO_AUDIO_TRACK = 'The selected microphone did not provide an audio track.';
export const NO_ENUMERATION = 'Media device selection is not supported on this device.';
export const NO_OUTPUT_ROUTING = 'Individual speaker selection is not supported by this system. Use the system output setting.';
export const OUTPUT_NOT_SWITCHED = 'The system did not switch to the selected speakers.';
export const PERMISSION_DENIED = 'Permission was denied. Allow microphone and camera access in system settings.';
export const DEVICE_FAILED = 'The media device could not be opened.';
export const SYSTEM_DEFAULT = 'System default';

/** What the settings need of the page's media devices; absent members are absent features. */
export interface MediaDevicesLike {
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  getSupportedConstraints?: () => MediaTrackSupportedConstraints;
  enumerateDevices?: () => Promise<MediaDeviceInfo[]>;
  selectAudioOutput?: (options?: { deviceId?: string }) => Promise<MediaDeviceInfo>;
}

export interface OpenedMicrophone {
  deviceId: string;
  label: string;
  stream: MediaStream;
}

function stop(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

function reported_device(track: MediaStreamTrack): string {
  try {
    return track.getSettings?.().deviceId ?? '';
  } catch {
    // A track that cannot say which device it is counts as the asked one.
    return '';
  }
}

/** The track is the asked device, or says nothing about which it is. */
function is_asked_device(track: MediaStreamTrack, deviceId: string): boolean {
  const reported = reported_device(track);
  return reported === '' || reported === deviceId;
}

/**
 * The one way the page opens a microphone (the settings' check, switch and test, and the
 * voice call): the chosen device, proven to be the one the system opened.
 */
export async function open_microphone(devices: MediaDevicesLike | undefined, deviceId: string): Promise<OpenedMicrophone> {
  if (!devices?.getUserMedia) throw new Error(NO_CAPTURE);
  if (deviceId !== '' && !devices.getSupportedConstraints?.().deviceId) throw new Error(NO_DEVICE_CHOICE);
  const audio: MediaTrackConstraints = { autoGainControl: true, echoCancellation: true, noiseSuppression: true };
  if (deviceId !== '') audio.deviceId = { exact: deviceId };
  const stream = await devices.getUserMedia({ audio, video: false });
  const track = stream.getAudioTracks()[0];
  if (!track) {
    stop(stream);
    throw new Error(NO_AUDIO_TRACK);
  }
  if (deviceId !== '' && deviceId !== 'default' && !is_asked_device(track, deviceId)) {
    // Some systems open their default first and honour the exact device only when asked
    // again on the track.
    try {
      await track.applyConstraints({ deviceId: { exact: deviceId } });
    } catch (failure) {
      stop(stream);
      throw failure;
    }
    if (!is_asked_device(track, deviceId)) {
      stop(stream);
      throw new Error(`The system opened “${track.label || SYSTEM_DEFAULT}” instead of the selected microphone.`);
    }
  }
  return { deviceId: reported_device(track) || deviceId, label: track.label || SYSTEM_DEFAULT, stream };
}

export function media_failure_text(failure: unknown): string {
  const name = typeof failure === 'object' && failure !== null ? (failure as { name?: unknown }).name : undefined;
  if (name === 'NotAllowedError') return PERMISSION_DENIED;
  return failureText(failure, DEVICE_FAILED, 'message');
}

/** The meter's percent from the analyser's time-domain bytes, centred on 128. */
export function microphone_level(samples: Uint8Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (const byte of samples) {
    const value = (byte - 128) / 128;
    sum += value * value;
  }
  return Math.min(100, Math.round(Math.sqrt(sum / samples.length) * 310));
}

/** The monitor element's output routing, where the page has it. */
export interface MonitorOutput {
  readonly sinkId?: string;
  setSinkId?: (sinkId: string) => Promise<void>;
}

/**
 * Routes the monitor to the speakers asked for and answers the device it plays on. A system
 * that refuses the identifier may still let the user pick it in its own chooser.
 */
export async function switch_speaker(monitor: MonitorOutput, devices: MediaDevicesLike | undefined, deviceId: string): Promise<string> {
  if (!monitor.setSinkId) throw new Error(NO_OUTPUT_ROUTING);
  let used = deviceId;
  try {
    await monitor.setSinkId(deviceId);
  } catch (failure) {
    if (deviceId === '' || !devices?.selectAudioOutput) throw failure;
    used = (await devices.selectAudioOutput({ deviceId })).deviceId;
    await monitor.setSinkId(used);
  }
  if ((monitor.sinkId ?? '') !== used) throw new Error(OUTPUT_NOT_SWITCHED);
  return used;
}
