// The rooms' chat and call over the room's storage node, as the spaces state uses them.
import type { AccessSource } from '../dovrin/NodeConnection.ts';
import type { SarnetGateway } from './SarnetGateway.ts';
import { RoomMessageClient } from './room/RoomMessageClient.ts';
import { RoomNodeTransport } from './room/RoomNodeTransport.ts';
import { VoiceSignalClient } from './room/VoiceSignalClient.ts';
import type { SarnetRoomServices } from './state/SarnetArea.ts';
import { VoiceSession } from './voice/VoiceSession.ts';

export function create_room_services(sarnet: SarnetGateway, nodes: AccessSource): SarnetRoomServices {
  const transport = new RoomNodeTransport(sarnet, nodes);
  return { chat: new RoomMessageClient(transport), voice: new VoiceSession(new VoiceSignalClient(transport)) };
}
