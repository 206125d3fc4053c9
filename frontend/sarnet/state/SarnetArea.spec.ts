import { describe, expect, it } from 'vitest';
import { SarnetArea } from './SarnetArea.ts';
import { FakeRoomMessageClient, FakeSarnetGateway, FakeVoiceSession, detail } from './fakeServices.ts';
import { initial_sarnet_snapshot } from './sarnetRecords.ts';

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

describe('the spaces area in the frame', () => {
  it('starts a bootstrap, keeps the snapshot while stopped, and forgets everything on sign-out', async () => {
    const gateway = new FakeSarnetGateway().seed(detail('a'));
    const chat = new FakeRoomMessageClient();
    const voice = new FakeVoiceSession();
    const area = new SarnetArea(gateway, { chat, voice });
    const seen: (string | null)[] = [];
    area.subscribe((snapshot) => seen.push(snapshot ? snapshot.phase : null));
    area.start();
    await settle();
    expect(area.active).toBe(true);
    expect(area.state.snapshot.spaces).toHaveLength(1);
    area.stop();
    expect(seen.at(-1)).toBeNull();
    expect(area.state.snapshot.spaces).toHaveLength(1);
    area.start();
    expect(seen.at(-1)).toBe('loading');
    await settle();
    area.stop();
    area.reset();
    expect(area.state.snapshot).toEqual({ ...initial_sarnet_snapshot, voice: area.state.snapshot.voice });
    expect(chat.resets).toBe(1);
  });

  it('passes the media settings to the call', () => {
    const voice = new FakeVoiceSession();
    const area = new SarnetArea(new FakeSarnetGateway(), { chat: new FakeRoomMessageClient(), voice });
    const settings = { microphoneId: 'm', microphoneVolume: 120, speakerId: '', speakerVolume: 30 };
    area.configureMedia(settings);
    expect(voice.names('configure')).toEqual([['configure', [settings]]]);
  });

  it('answers the unavailable sentence for the chat and the call until the room services are wired', async () => {
    const area = new SarnetArea(new FakeSarnetGateway().seed(detail('a')));
    area.start();
    await settle();
    area.state.selectSpace('a');
    await settle();
    expect(area.state.snapshot.chatError).toBe('Sarnet service is unavailable.');
    expect(await area.state.joinVoice()).toBe(false);
    expect(area.state.snapshot.roomMode).toBe('text');
    expect(area.state.snapshot.voice.error).toBe('Sarnet service is unavailable.');
  });
});
