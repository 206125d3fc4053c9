// A node that takes uploads and post records, and a service's public storage, both recording
// what they were asked, for the publishing tests.
import type { PublicReservation } from '../dovrin/DovrinGateway.ts';
import type { PublicStorageFigures } from '../dovrin/records.ts';
import type { PublishConnection } from '../strell/publish/publishRoad.ts';
import type { PublicStorageApi } from '../strell/publish/publicStorage.ts';

export interface NodeCall {
  method: string;
  path: string;
  headers: Record<string, string>;
  body?: string;
}

export class FakePostNode implements PublishConnection {
  readonly id: string;
  readonly calls: NodeCall[] = [];
  readonly files = new Map<string, number>();
  readonly posts = new Map<string, unknown>();
  down = false;
  /** Replaces the reply's post (e.g. to name a file that was never uploaded). */
  replyPost: ((post: Record<string, unknown>) => unknown) | null = null;
  failCreate: Error | null = null;
  #next = 0;

  constructor(id: string) {
    this.id = id;
  }

  usesRelay(): boolean {
    return false;
  }

  isReusable(): boolean {
    return true;
  }

  async validate(): Promise<void> {
    if (this.down) throw new TypeError('Failed to fetch');
  }

  async streamUrl(path: string): Promise<string> {
    return path;
  }

  async fetch(path: string, init: { method?: string; headers?: unknown } = {}): Promise<Response> {
    const method = init.method ?? 'GET';
    this.calls.push({ method, path, headers: { ...(init.headers as Record<string, string>) } });
    if (this.down) throw new TypeError('Failed to fetch');
    if (method === 'POST') {
      this.#next += 1;
      const id = `f${this.#next}`;
      this.files.set(id, 0);
      return new Response(null, { status: 201, headers: { location: `${path}/${id}` } });
    }
    if (method === 'DELETE') {
      this.files.delete(decodeURIComponent(path.split('/').at(-1)!));
      return new Response(null, { status: 204 });
    }
    return new Response(null, { status: 200 });
  }

  async patch(path: string, chunk: Blob | Uint8Array, offset: number, onProgress?: (n: number) => void, reservationId?: string | null): Promise<number> {
    const size = chunk instanceof Blob ? chunk.size : chunk.byteLength;
    this.calls.push({ method: 'PATCH', path, headers: reservationId ? { 'x-tessavine-public-reservation': reservationId } : {} });
    onProgress?.(offset + Math.floor(size / 2));
    return offset + size;
  }

  async json<T>(path: string, init: { method?: string; headers?: Record<string, string>; body?: string } = {}): Promise<T> {
    const method = init.method ?? 'GET';
    this.calls.push({ method, path, headers: { ...init.headers }, body: init.body });
    if (this.down) throw new TypeError('Failed to fetch');
    if (method === 'DELETE') {
      this.posts.delete(decodeURIComponent(path.split('/').at(-1)!));
      return {} as T;
    }
    if (this.failCreate) throw this.failCreate;
    const sent = JSON.parse(init.body ?? '{}') as Record<string, unknown>;
    this.#next += 1;
    const post = { id: `p${this.#next}`, author: 'me', createdAt: 1_700_000_000_000, ...sent };
    this.posts.set(post.id, post);
    return { post: this.replyPost ? this.replyPost(post) : post } as T;
  }

  /** Calls with the given method whose path starts with the prefix. */
  called(method: string, prefix = '/'): NodeCall[] {
    return this.calls.filter((c) => c.method === method && c.path.startsWith(prefix));
  }
}

export class FakePublicStorage implements PublicStorageApi {
  figures: PublicStorageFigures;
  readonly log: string[] = [];
  refuseCommit: unknown = null;
  refuseReserve: unknown = null;
  expiresAt = () => Date.now() / 1_000 + 600;
  #next = 0;

  constructor(figures: PublicStorageFigures) {
    this.figures = figures;
  }

  async publicStorage(): Promise<PublicStorageFigures> {
    this.log.push('figures');
    return this.figures;
  }

  async reservePublicStorage(nodeId: string, bytes: number): Promise<PublicReservation> {
    this.log.push(`reserve ${nodeId} ${bytes}`);
    if (this.refuseReserve) throw this.refuseReserve;
    this.#next += 1;
    return { reservationId: `r${this.#next}`, expiresAt: this.expiresAt() };
  }

  async renewPublicStorage(id: string): Promise<unknown> {
    this.log.push(`renew ${id}`);
    return { expiresAt: this.expiresAt() };
  }

  async commitPublicStorage(id: string, postId: string): Promise<void> {
    this.log.push(`commit ${id} ${postId}`);
    if (this.refuseCommit) {
      const refusal = this.refuseCommit;
      this.refuseCommit = null;
      throw refusal;
    }
  }

  async cancelPublicStorage(id: string): Promise<void> {
    this.log.push(`cancel ${id}`);
  }

  async releasePublicPost(nodeId: string, postId: string): Promise<void> {
    this.log.push(`release ${nodeId} ${postId}`);
  }
}
