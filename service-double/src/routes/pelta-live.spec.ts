import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { resolve } from 'node:path';
import WebSocket from 'ws';
import { startServiceDouble, type ServiceDouble } from '../server.ts';
import type { DoubleUser } from '../state.ts';
import { peltaLive } from './pelta-live.ts';
import { sarnetState } from './sarnet.ts';

// The live socket as the engine meets it: tickets, pushes and the ways it can misbehave.
let double: ServiceDouble;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
const ca = () => readFileSync(resolve(certDir, 'ca.pem'));

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
});
afterAll(() => double.close());

function signedIn(name: string): { user: DoubleUser; token: string } {
  const user = double.state.createUser(name, 'x'.repeat(43));
  return { user, token: double.state.createSession(user, 'test').token };
}

function ticket(token: string): Promise<string> {
  return new Promise((resolveUrl, reject) => {
    const req = request(`${double.url}/api/pelta/live-ticket`, { method: 'POST', ca: ca(), headers: { authorization: `Bearer ${token}` } }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolveUrl((JSON.parse(Buffer.concat(chunks).toString()) as { url: string }).url));
    });
    req.on('error', reject);
    req.end();
  });
}

function connect(url: string): Promise<{ socket: WebSocket; frames: unknown[] }> {
  return new Promise((resolveOpen, reject) => {
    const socket = new WebSocket(url, { ca: ca() });
    const frames: unknown[] = [];
    socket.on('message', (data) => frames.push(JSON.parse(data.toString())));
    socket.on('open', () => resolveOpen({ socket, frames }));
    socket.on('error', reject);
    socket.on('unexpected-response', (_req, res) => reject(new Error(`upgrade refused with ${res.statusCode}`)));
  });
}

describe('the Pelta live socket', () => {
  it('takes a ticket once, and refuses an unknown one', async () => {
    const { token } = signedIn('lina');
    const url = await ticket(token);
    const { socket } = await connect(url);
    await expect(connect(url)).rejects.toThrow('upgrade refused with 403');
    await expect(connect(url.replace(/ticket=.*/, 'ticket=nope'))).rejects.toThrow('403');
    socket.close();
  });

  it('keeps the pings and pushes presence and session revocation', async () => {
    const { user, token } = signedIn('mira');
    const { socket, frames } = await connect(await ticket(token));
    socket.send('ping');
    const other = signedIn('nils');
    // Each arrives in its own time on a busy machine: wait for it rather than a fixed pause.
    await vi.waitFor(() => {
      expect(peltaLive(double.state).received.some((r) => r.userId === user.id && r.text === 'ping')).toBe(true);
      expect(frames).toContainEqual({ online: true, type: 'presence', userId: other.user.id });
    });
    double.state.sessions.delete(other.token);
    double.state.sessions.delete(token);
    await vi.waitFor(() => {
      expect(frames).toContainEqual({ online: false, type: 'presence', userId: other.user.id });
      expect(frames.at(-1)).toEqual({ type: 'session-revoked' });
    });
    socket.close();
  });

  it('tells a socket that connects who is online already, and shows it online in its spaces', async () => {
    const first = signedIn('early_bird');
    const late = signedIn('late_comer');
    const { socket, frames } = await connect(await ticket(late.token));
    await vi.waitFor(() => expect(frames).toContainEqual({ online: true, type: 'presence', userId: first.user.id }));
    expect(frames).not.toContainEqual(expect.objectContaining({ userId: late.user.id }));
    // A member with the socket open shows online in a space long after asking for it.
    const sarnet = sarnetState(double.state);
    sarnet.onlineWindowMs = 0;
    const space = { id: 'space-1', name: 'Club', description: '', ownerId: first.user.id, memberIds: [first.user.id, late.user.id], rooms: [], invites: [], tiers: [] };
    sarnet.spaces.set(space.id, space);
    const reply = await new Promise<string>((done, failed) => {
      const req = request(`${double.url}/api/sarnet/spaces/space-1`, { ca: ca(), headers: { authorization: `Bearer ${first.token}` } }, (res) => {
        let text = '';
        res.on('data', (c: Buffer) => (text += c.toString()));
        res.on('end', () => done(text));
      });
      req.on('error', failed);
      req.end();
    });
    const members = (JSON.parse(reply) as { detail: { members: Array<{ username: string; online: boolean }> } }).detail.members;
    expect(members.map((m) => [m.username, m.online])).toEqual([['early_bird', false], ['late_comer', true]]);
    sarnet.onlineWindowMs = 30_000;
    socket.close();
  });

  it('obeys its test controls', async () => {
    const live = peltaLive(double.state);
    const { token } = signedIn('olga');
    live.refuseUpgrades = 1;
    await expect(connect(await ticket(token))).rejects.toThrow('403');
    live.ticketScheme = 'https';
    expect(await ticket(token)).toMatch(/^https:\/\//);
    live.ticketScheme = 'wss';
    live.silentUpgrades = 1;
    const silent = new WebSocket(await ticket(token), { ca: ca(), handshakeTimeout: 300 });
    await expect(new Promise((_, reject) => silent.on('error', reject))).rejects.toThrow(/timed out/i);
    const { socket } = await connect(await ticket(token));
    const closed = new Promise((r) => socket.on('close', r));
    live.drop();
    await closed;
  });
});
