import { describe, expect, it } from 'vitest';
import { FakeDevices, FakeStream } from '../../testing/voiceFakes.ts';
import { NO_AUDIO_TRACK, NO_DEVICE_CHOICE, NO_MEDIA_CAPTURE, open_microphone, other_microphone_text } from './openMicrophone.ts';

const source = (devices: FakeDevices | undefined) => () => devices as unknown as MediaDevices | undefined;

describe('open_microphone', () => {
  it('asks for audio only with the three filters, and for exactly the chosen device', async () => {
    const devices = new FakeDevices();
    const opened = await open_microphone('mic-2', source(devices));
    expect(devices.userMedia[0]!.constraints).toEqual({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: { exact: 'mic-2' } },
      video: false,
    });
    expect(opened).toMatchObject({ deviceId: 'mic-2', label: 'Microphone mic-2' });
    await open_microphone('', source(devices));
    expect(devices.userMedia[1]!.constraints.audio).not.toHaveProperty('deviceId');
  });

  it.each<{ name: string; prepare(d: FakeDevices): void; id: string; text: string }>([
    { name: 'no media capture', prepare: () => undefined, id: '', text: NO_MEDIA_CAPTURE },
    { name: 'no device choice', prepare: (d) => (d.canChooseDevice = false), id: 'mic-2', text: NO_DEVICE_CHOICE },
    {
      name: 'no audio track',
      prepare: (d) => (d.getUserMedia = async () => new FakeStream([])),
      id: '',
      text: NO_AUDIO_TRACK,
    },
    { name: 'another device opened', prepare: (d) => (d.reportDevice = 'mic-9'), id: 'mic-2', text: other_microphone_text('Microphone mic-9') },
  ])('fails with $name', async ({ name, prepare, id, text }) => {
    const devices = name === 'no media capture' ? undefined : new FakeDevices();
    if (devices) prepare(devices);
    await expect(open_microphone(id, source(devices))).rejects.toThrow(text);
    for (const { stream } of devices?.userMedia ?? []) expect(stream.stopped).toBe(true);
  });

  it('lets a refused permission through unchanged', async () => {
    const devices = new FakeDevices();
    const refusal = new DOMException('denied', 'NotAllowedError');
    devices.failure = refusal;
    await expect(open_microphone('', source(devices))).rejects.toBe(refusal);
  });

  it.each([
    { name: 'the track moves to the chosen device once constrained', asked: 'mic-2', after: 'mic-2', opened: 'mic-2' },
    { name: '"default" always matches', asked: 'default', after: null, opened: 'mic-9' },
  ])('accepts when $name', async ({ asked, after, opened }) => {
    const devices = new FakeDevices();
    devices.reportDevice = 'mic-9';
    const original = devices.getUserMedia;
    devices.getUserMedia = async (c) => {
      const stream = await original(c);
      stream.getAudioTracks()[0]!.deviceAfterApply = after;
      return stream;
    };
    expect((await open_microphone(asked, source(devices))).deviceId).toBe(opened);
  });

  it('names "System default" for a track without a label', async () => {
    const devices = new FakeDevices();
    devices.reportDevice = 'mic-9';
    const original = devices.getUserMedia;
    devices.getUserMedia = async (c) => {
      const stream = await original(c);
      stream.getAudioTracks()[0]!.label = '';
      return stream;
    };
    await expect(open_microphone('mic-2', source(devices))).rejects.toThrow(other_microphone_text('System default'));
  });
});
