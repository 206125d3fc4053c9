// What the Audio & Video card keeps while it is shown: device access, the device lists, a
// device switch under way, the microphone test with its level, the camera preview and the
// card's own error. The chosen devices and levels themselves are the media settings' state.
import {
  NO_ENUMERATION,
  NO_OUTPUT_ROUTING,
  media_failure_text,
  microphone_level,
  open_microphone,
  switch_speaker,
  type MediaDevicesLike,
  type MonitorOutput,
} from './mediaDevices.ts';
import type { MediaSettings } from './MediaSettings.ts';
import type { ShellAudioOutputs } from '../../lib/media/shellAudioOutputs.ts';
import { ShellMonitor } from './shellMonitor.ts';
import { note_track_origin } from '../../lib/media/trackOrigins.ts';

export type DeviceAccess = 'checking' | 'ready' | 'denied';
export type DeviceSwitch = 'microphone' | 'speaker' | null;

export const FFT_SIZE = 256;
export const MONITOR_DELAY_S = 0.055;
export const MONITOR_DELAY_MAX_S = 0.15;
export const GAIN_TIME_CONSTANT_S = 0.015;

/** The settings side the card reads and changes. */
export interface MediaCardSettings {
  settings(): MediaSettings;
  onMicrophone(id: string): void;
  onSpeaker(id: string): void;
}

/** The monitor element: where the microphone test plays back, and on which speakers. */
export interface MonitorElement extends MonitorOutput {
  srcObject: MediaProvider | null;
  volume: number;
  play(): Promise<void>;
  pause(): void;
}

interface MicrophoneTest {
  stream: MediaStream;
  context: AudioContext;
  gain: GainNode;
  frame: number | null;
}

const after_update = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export class MediaCardState {
  access = $state<DeviceAccess>('checking');
  devices = $state.raw<MediaDeviceInfo[]>([]);
  switching = $state<DeviceSwitch>(null);
  error = $state<string | null>(null);
  testing = $state(false);
  level = $state(0);
  testLabel = $state<string | null>(null);
  camera = $state.raw<MediaStream | null>(null);
  monitor: MonitorElement | null = null;
  readonly #media: MediaDevicesLike | undefined;
  readonly #settings: MediaCardSettings;
  readonly #audio: () => AudioContext;
  readonly #outputs: ShellAudioOutputs | null;
  #checkNumber = 0;
  #listNumber = 0;
  #testNumber = 0;
  #cameraNumber = 0;
  #starting = false;
  #cameraStarting = false;
  #test: MicrophoneTest | null = null;
  #gone = false;
  #onDeviceChange = () => void this.list(true);

  /** `outputs`: the desktop shell's speakers, where the web view cannot choose its own. */
  constructor(
    media: MediaDevicesLike | undefined,
    settings: MediaCardSettings,
    audio: () => AudioContext = () => new AudioContext(),
    outputs: ShellAudioOutputs | null = null,
  ) {
    this.#media = media;
    this.#settings = settings;
    this.#audio = audio;
    this.#outputs = outputs;
    if (outputs) this.monitor = new ShellMonitor(outputs, audio);
    (media as MediaDevices | undefined)?.addEventListener?.('devicechange', this.#onDeviceChange);
  }

  /** The card's hidden audio element plays the monitor unless the shell's speakers do. */
  attachMonitor(element: MonitorElement | null): void {
    if (!this.#outputs) this.monitor = element;
  }

  get microphones(): MediaDeviceInfo[] {
    return this.devices.filter((device) => device.kind === 'audioinput');
  }

  get speakers(): MediaDeviceInfo[] {
    return this.devices.filter((device) => device.kind === 'audiooutput');
  }

  get controlsEnabled(): boolean {
    return this.access === 'ready' && this.switching === null;
  }

  /** Asked each time the card is shown and by "Grant device access". */
  async check(): Promise<void> {
    const number = ++this.#checkNumber;
    this.access = 'checking';
    this.error = null;
    const selected = this.#settings.settings().microphoneId;
    let kept: unknown = null;
    let stream: MediaStream | null = null;
    try {
      stream = (await open_microphone(this.#media, selected)).stream;
    } catch (failure) {
      if (selected === '') kept = failure;
      else {
        try {
          stream = (await open_microphone(this.#media, '')).stream;
          if (!this.#current(number)) return void this.#stop(stream);
          kept = failure;
          this.#settings.onMicrophone('');
        } catch (second) {
          kept = second;
        }
      }
    }
    if (!this.#current(number)) return void (stream && this.#stop(stream));
    if (!stream) {
      this.access = 'denied';
      this.error = media_failure_text(kept);
      await this.list(true);
      return;
    }
    this.#stop(stream);
    await this.list(kept !== null);
    if (!this.#current(number)) return;
    this.access = 'ready';
    // Only a list taken with access names real devices: before it, identifiers are empty.
    const { microphoneId, speakerId } = this.#settings.settings();
    if (microphoneId !== '' && !this.microphones.some((d) => d.deviceId === microphoneId)) this.#settings.onMicrophone('');
    if (speakerId !== '' && !this.speakers.some((d) => d.deviceId === speakerId)) this.#settings.onSpeaker('');
    if (kept !== null) this.error = media_failure_text(kept);
  }

  #current(number: number): boolean {
    return !this.#gone && number === this.#checkNumber;
  }

  #stop(stream: MediaStream): void {
    for (const track of stream.getTracks()) track.stop();
  }

  async list(keepError = false): Promise<void> {
    if (!this.#media?.enumerateDevices) {
      this.error = NO_ENUMERATION;
      return;
    }
    const number = ++this.#listNumber;
    try {
      let devices = await this.#media.enumerateDevices();
      if (this.#outputs) devices = await this.#withShellOutputs(devices, this.#outputs);
      if (this.#gone || number !== this.#listNumber) return;
      this.devices = devices;
      if (!keepError) this.error = null;
    } catch (failure) {
      if (!this.#gone && number === this.#listNumber) this.error = media_failure_text(failure);
    }
  }

  /**
   * The shell's outputs in place of the web view's: only they can be routed to. Without an
   * audio server there are none, and choosing speakers says why.
   */
  async #withShellOutputs(devices: MediaDeviceInfo[], outputs: ShellAudioOutputs): Promise<MediaDeviceInfo[]> {
    const listed = await outputs.list().catch(() => []);
    const speakers = listed.map(
      ({ id, label }) =>
        ({
          deviceId: id,
          groupId: '',
          kind: 'audiooutput',
          label,
          toJSON: () => ({ deviceId: id, groupId: '', kind: 'audiooutput', label }),
        }) as MediaDeviceInfo,
    );
    return [...devices.filter((device) => device.kind !== 'audiooutput'), ...speakers];
  }

  async switchMicrophone(id: string): Promise<void> {
    if (this.switching !== null) return;
    this.switching = 'microphone';
    const wasTesting = this.testing;
    this.stopTest();
    try {
      this.#stop((await open_microphone(this.#media, id)).stream);
      if (this.#gone) return;
      this.#settings.onMicrophone(id);
      this.error = null;
      await this.list();
      if (wasTesting) {
        await after_update();
        await this.toggleTest();
      }
    } catch (failure) {
      if (!this.#gone) this.error = media_failure_text(failure);
    } finally {
      this.switching = null;
    }
  }

  async switchSpeaker(id: string): Promise<void> {
    if (this.switching !== null) return;
    const monitor: MonitorOutput = this.monitor ?? {};
    if (!monitor.setSinkId) {
      this.error = NO_OUTPUT_ROUTING;
      return;
    }
    this.switching = 'speaker';
    try {
      const used = await switch_speaker(monitor, this.#media, id);
      if (this.#gone) return;
      this.#settings.onSpeaker(used);
      this.error = null;
      await this.list();
    } catch (failure) {
      if (!this.#gone) this.error = media_failure_text(failure);
    } finally {
      this.switching = null;
    }
  }

  async toggleTest(): Promise<void> {
    if (this.testing) return this.stopTest();
    if (this.#starting) return;
    this.#starting = true;
    const number = ++this.#testNumber;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    // The monitor given the test's sound, until the test is handed over.
    let attached: MonitorElement | null = null;
    try {
      const settings = this.#settings.settings();
      const opened = await open_microphone(this.#media, settings.microphoneId);
      stream = opened.stream;
      context = this.#audio();
      // The source is connected before the context is resumed: a context with nothing to
      // play may never finish resuming on some systems.
      const source = context.createMediaStreamSource(stream);
      const gain = context.createGain();
      gain.gain.value = settings.microphoneVolume / 100;
      const analyser = context.createAnalyser();
      analyser.fftSize = FFT_SIZE;
      const delay = context.createDelay(MONITOR_DELAY_MAX_S);
      delay.delayTime.value = MONITOR_DELAY_S;
      const out = context.createMediaStreamDestination();
      source.connect(gain);
      gain.connect(analyser);
      gain.connect(delay);
      delay.connect(out);
      // A monitor in this context plays the delay's output itself, without the stream.
      for (const track of out.stream.getAudioTracks()) note_track_origin(track, delay);
      await context.resume();
      const monitor = this.monitor;
      if (monitor) {
        attached = monitor;
        monitor.srcObject = out.stream;
        monitor.volume = Math.min(1, Math.max(0, settings.speakerVolume / 100));
        if (monitor.setSinkId) await switch_speaker(monitor, undefined, settings.speakerId);
        await monitor.play().catch(() => undefined);
      }
      if (this.#gone || number !== this.#testNumber) throw new Error('stale');
      const test: MicrophoneTest = { stream, context, gain, frame: null };
      this.#test = test;
      stream = null;
      context = null;
      attached = null;
      this.testing = true;
      this.testLabel = opened.label;
      const samples = new Uint8Array(FFT_SIZE);
      const tick = () => {
        if (this.#test !== test) return;
        analyser.getByteTimeDomainData(samples);
        this.level = microphone_level(samples);
        test.frame = requestAnimationFrame(tick);
      };
      tick();
      await this.list(true);
    } catch (failure) {
      if (!this.#gone && number === this.#testNumber && !(failure instanceof Error && failure.message === 'stale')) {
        this.stopTest();
        this.error = media_failure_text(failure);
      }
    } finally {
      if (stream) this.#stop(stream);
      if (context) void context.close().catch(() => undefined);
      // A monitor left playing a test that never started would hold the speakers.
      if (attached && attached.srcObject !== null && this.monitor === attached && !this.testing) {
        attached.srcObject = null;
        attached.pause();
      }
      this.#starting = false;
    }
  }

  /** Follows the settings while the test runs. */
  follow(settings: MediaSettings): void {
    const test = this.#test;
    if (!test) return;
    test.gain.gain.setTargetAtTime(settings.microphoneVolume / 100, test.context.currentTime, GAIN_TIME_CONSTANT_S);
    const monitor = this.monitor;
    if (!monitor) return;
    monitor.volume = Math.min(1, Math.max(0, settings.speakerVolume / 100));
    if (monitor.setSinkId && (monitor.sinkId ?? '') !== settings.speakerId) void monitor.setSinkId(settings.speakerId).catch(() => undefined);
  }

  stopTest(): void {
    const test = this.#test;
    this.#test = null;
    this.testing = false;
    this.level = 0;
    this.testLabel = null;
    if (!test) return;
    if (test.frame !== null) cancelAnimationFrame(test.frame);
    this.#stop(test.stream);
    if (this.monitor) {
      this.monitor.srcObject = null;
      this.monitor.pause();
    }
    void test.context.close().catch(() => undefined);
  }

  async toggleCamera(): Promise<void> {
    if (this.camera) {
      this.#stop(this.camera);
      this.camera = null;
      return;
    }
    if (this.#cameraStarting) return;
    this.#cameraStarting = true;
    const number = ++this.#cameraNumber;
    try {
      if (!this.#media?.getUserMedia) throw new Error('Camera access is not supported on this device.');
      const stream = await this.#media.getUserMedia({
        audio: false,
        video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } },
      });
      if (this.#gone || number !== this.#cameraNumber) return void this.#stop(stream);
      this.camera = stream;
      await this.list(true);
    } catch (failure) {
      if (!this.#gone && number === this.#cameraNumber) this.error = media_failure_text(failure);
    } finally {
      this.#cameraStarting = false;
    }
  }

  /** The card went away: nothing pending may land, nothing may keep running. */
  destroy(): void {
    this.#gone = true;
    (this.#media as MediaDevices | undefined)?.removeEventListener?.('devicechange', this.#onDeviceChange);
    this.stopTest();
    if (this.camera) this.#stop(this.camera);
    this.camera = null;
  }
}
