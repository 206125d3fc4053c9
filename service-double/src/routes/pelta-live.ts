// The messaging live socket: "/api/pelta/live?ticket=…" upgraded to a WebSocket with a
// one-use ticket. The double pushes what the service pushes, and tests can make the
// socket misbehave.
import type { IncomingMessage } from 'node:http';
import type { Server } from 'node:https';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { DoubleSession, DoubleState } from '../state.ts';

export interface LiveTicket {
  userId: string;
  sessionToken: string;
  expiresAt: number;
}

interface LiveClient {
  socket: WebSocket;
  userId: string;
  sessionToken: string;
}

export class PeltaLive {
  readonly tickets = new Map<string, LiveTicket>();
  readonly clients = new Set<LiveClient>();
  /** Texts the sockets sent, "ping" among them. */
  readonly received: { userId: string; text: string }[] = [];
  /** Test controls: the next upgrades are refused, or left without an answer. */
  refuseUpgrades = 0;
  silentUpgrades = 0;
  /** The scheme the next tickets name ("https" to see the client refuse it). */
  ticketScheme = 'wss';
  readonly #held = new Set<Duplex>();

  push(userId: string, frame: unknown): void {
    const text = JSON.stringify(frame);
    for (const c of this.clients) if (c.userId === userId) c.socket.send(text);
  }

  pushToAllBut(userId: string, frame: unknown): void {
    const text = JSON.stringify(frame);
    for (const c of this.clients) if (c.userId !== userId) c.socket.send(text);
  }

  revokeSession(token: string): void {
    for (const c of this.clients) if (c.sessionToken === token) c.socket.send(JSON.stringify({ type: 'session-revoked' }));
  }

  /** Ends the sockets (of one user, or all) without a closing handshake. */
  drop(userId?: string): void {
    for (const c of [...this.clients]) if (userId === undefined || c.userId === userId) c.socket.terminate();
  }

  connected(userId: string): number {
    return [...this.clients].filter((c) => c.userId === userId).length;
  }

  attach(server: Server, state: DoubleState): void {
    const wss = new WebSocketServer({ noServer: true });
    server.on('upgrade', (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      const url = new URL(req.url ?? '/', 'https://double');
      if (url.pathname !== '/api/pelta/live') return void socket.destroy();
      if (this.silentUpgrades > 0) {
        this.silentUpgrades -= 1;
        this.#held.add(socket);
        socket.on('close', () => this.#held.delete(socket));
        return;
      }
      const ticketId = url.searchParams.get('ticket') ?? '';
      const ticket = this.tickets.get(ticketId);
      this.tickets.delete(ticketId);
      const refused = this.refuseUpgrades > 0;
      if (refused) this.refuseUpgrades -= 1;
      if (refused || !ticket || ticket.expiresAt * 1000 < Date.now() || !state.sessions.has(ticket.sessionToken)) {
        socket.end('HTTP/1.1 403 Forbidden\r\nconnection: close\r\ncontent-length: 0\r\n\r\n');
        return;
      }
      wss.handleUpgrade(req, socket, head, (ws) => {
        const client: LiveClient = { socket: ws, userId: ticket.userId, sessionToken: ticket.sessionToken };
        this.clients.add(client);
        // Presence frames only tell of changes: a page that connects after its peers came
        // online hears who is online now, as the service says it on connecting.
        const online = new Set([...state.sessions.values()].map((s) => s.userId));
        online.delete(client.userId);
        for (const userId of online) ws.send(JSON.stringify({ online: true, type: 'presence', userId }));
        ws.on('message', (data) => this.received.push({ userId: client.userId, text: data.toString() }));
        ws.on('close', () => this.clients.delete(client));
        ws.on('error', () => this.clients.delete(client));
      });
    });
    server.on('close', () => {
      for (const s of this.#held) s.destroy();
      this.drop();
    });
    this.#watchSessions(state);
  }

  /**
   * Sessions come and go in several places of the double; watching the one map sees
   * them all: the first session of a user makes them online, the end of a session
   * revokes its sockets, and the last one makes the user offline.
   */
  #watchSessions(state: DoubleState): void {
    const sessions = state.sessions;
    const count = (userId: string) => [...sessions.values()].filter((s) => s.userId === userId).length;
    const set = sessions.set.bind(sessions);
    const del = sessions.delete.bind(sessions);
    sessions.set = (token: string, session: DoubleSession) => {
      const first = !sessions.has(token) && count(session.userId) === 0;
      set(token, session);
      if (first) this.pushToAllBut(session.userId, { online: true, type: 'presence', userId: session.userId });
      return sessions;
    };
    sessions.delete = (token: string) => {
      const session = sessions.get(token);
      const removed = del(token);
      if (session) {
        this.revokeSession(token);
        if (count(session.userId) === 0) this.pushToAllBut(session.userId, { online: false, type: 'presence', userId: session.userId });
      }
      return removed;
    };
  }
}

export const peltaLive = (state: DoubleState): PeltaLive => state.feature('pelta-live', () => new PeltaLive());

export function attachPeltaLive(server: Server, state: DoubleState): void {
  peltaLive(state).attach(server, state);
}
