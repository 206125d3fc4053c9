// Shared by the command suites: a signed-in probe against the double, and the one
// request a command sent.
import { expect } from 'vitest';
import type { RecordedRequest, ServiceDouble } from '../src/server.ts';
import type { DoubleUser } from '../src/state.ts';
import type { Answer, Probe } from './probe.ts';

export const INVALID_ID = 'The node identifier is invalid.';
export const AUTH_REQUIRED = 'Authentication is required.';
export const AUTH_UNREACHABLE = 'The authentication service could not be reached.';
export const SERVICE_UNREACHABLE = 'The Quorlen service could not be reached.';
export const UNAVAILABLE = 'The authentication service is unavailable.';
export const REJECTED = 'The authentication request was rejected.';
export const INVALID_RESPONSE = 'The authentication service returned an invalid response.';

export const PASSWORD = 'correct horse 7';

/** The four usual text forms of a canonical UUID; paths must carry the canonical one. */
export function uuidForms(id: string): string[] {
  return [id.toUpperCase(), `{${id}}`, `urn:uuid:${id}`, id.replaceAll('-', '')];
}

export async function register(probe: Probe, double: ServiceDouble, username: string): Promise<DoubleUser> {
  await probe.ok('auth_register', { username, password: PASSWORD });
  return double.state.userByName(username)!;
}

export async function signIn(probe: Probe, double: ServiceDouble, username: string): Promise<DoubleUser> {
  await probe.ok('auth_login', { username, password: PASSWORD });
  return double.state.userByName(username)!;
}

/** The bearer token of the user's newest desktop session at the double. */
export function tokenOf(double: ServiceDouble, user: DoubleUser): string {
  const sessions = [...double.state.sessions.values()].filter((s) => s.userId === user.id && !s.cookie);
  sessions.sort((a, b) => a.createdAt - b.createdAt);
  return sessions.at(-1)?.token ?? '';
}

export interface Sent {
  answer: Answer;
  requests: RecordedRequest[];
}

/** Calls a command and collects what reached the double under the prefix meanwhile. */
export async function callAndRecord(
  probe: Probe,
  double: ServiceDouble,
  cmd: string,
  args: Record<string, unknown>,
  prefix = '/',
): Promise<Sent> {
  double.clearRequests();
  const answer = await probe.call(cmd, args);
  return { answer, requests: double.requestsTo(prefix) };
}

/** The one authorized service request, compared byte for byte. */
export function expectServiceRequest(
  double: ServiceDouble,
  user: DoubleUser,
  sent: Sent,
  method: string,
  path: string,
  body?: string,
): void {
  expect(sent.requests.map((r) => `${r.method} ${r.path}`)).toEqual([`${method} ${path}`]);
  const [request] = sent.requests;
  expect(request!.headers.authorization).toBe(`Bearer ${tokenOf(double, user)}`);
  if (body === undefined) {
    expect(request!.body.length).toBe(0);
    expect(request!.headers['content-type']).toBeUndefined();
  } else {
    expect(request!.headers['content-type']).toBe('application/json');
    expect(request!.body.toString('utf8')).toBe(body);
  }
}

/** The requests that reached the double for this method and path (query ignored). */
export function requestsFor(double: ServiceDouble, method: string, path: string): RecordedRequest[] {
  const pathOnly = path.split('?')[0];
  return double.requests.filter((r) => r.method === method && r.path.split('?')[0] === pathOnly);
}

/**
 * A connection closed after the service took the request, without an answer. The command
 * fails with its transport sentence and the request reached the service exactly once: the
 * client never sends it again on a fresh connection. The probe has already used its pooled
 * connection in the suites that call this, which is where a resend would come from.
 */
export async function expectTransportFailure(
  probe: Probe,
  double: ServiceDouble,
  method: string,
  path: string,
  cmd: string,
  args: Record<string, unknown>,
  sentence: string,
): Promise<void> {
  double.clearRequests();
  double.script(method, path, { status: 200, close: true });
  expect(await probe.call(cmd, args), `${cmd} closed`).toEqual({ error: sentence });
  expect(requestsFor(double, method, path), `${cmd} sent once`).toHaveLength(1);
}

/**
 * Replies whose head arrived and whose body was cut short (a Content-Length past the bytes
 * sent, then a close): each row gives the status, the partial body and the command's answer.
 */
export async function expectCutReplies(
  probe: Probe,
  double: ServiceDouble,
  method: string,
  path: string,
  cmd: string,
  args: Record<string, unknown>,
  rows: Array<[status: number, body: string, answer: Answer]>,
): Promise<void> {
  for (const [status, body, answer] of rows) {
    double.clearRequests();
    double.script(method, path, { status, body, cutShort: 64 });
    expect(await probe.call(cmd, args), `${cmd} ${status} cut short`).toEqual(answer);
    expect(requestsFor(double, method, path), `${cmd} ${status} sent once`).toHaveLength(1);
  }
}
