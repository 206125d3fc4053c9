// The live socket to the service and the inbox polls that stand in while it is down.

export const INVALID_LIVE_ENDPOINT = 'Pelta returned an invalid live endpoint.';
export const CONNECT_TIMEOUT_MS = 10_000;
export const PING_INTERVAL_MS = 25_000;
export const OPEN_POLL_MS = 600_000;

/** What the engine needs of a WebSocket; the page's own one fits. */
export interface LiveSocket {
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type OpenLiveSocket = (url: string) => LiveSocket;

export function reconnectDelay(count: number): number {
  return Math.min(30_000, 1_000 * 2 ** Math.min(count, 5));
}

export function pollDelay(level: number, open: boolean): number {
  if (open) return OPEN_POLL_MS;
  return Math.min(30_000, 4_000 * 2 ** Math.max(0, Math.min(level, 3)));
}

export function checkLiveUrl(url: unknown): string {
  if (typeof url !== 'string') throw new Error(INVALID_LIVE_ENDPOINT);
  let scheme: string;
  try {
    scheme = new URL(url).protocol;
  } catch {
    throw new Error(INVALID_LIVE_ENDPOINT);
  }
  if (scheme !== 'ws:' && scheme !== 'wss:') throw new Error(INVALID_LIVE_ENDPOINT);
  return url;
}

export interface LiveHandlers {
  ticket(): Promise<{ url: unknown }>;
  open: OpenLiveSocket;
  /** Whether a connection may be made now (entered, with an owner). */
  allowed(): boolean;
  onOpen(): void;
  onMessage(data: unknown): void;
  onPoll(): void;
}

export class LiveConnection {
  readonly #h: LiveHandlers;
  #generation = 0;
  #socket: LiveSocket | null = null;
  #connected = false;
  #reconnects = 0;
  #reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  #connectTimer: ReturnType<typeof setTimeout> | null = null;
  #pingTimer: ReturnType<typeof setInterval> | null = null;
  #pollTimer: ReturnType<typeof setTimeout> | null = null;
  #starting = false;
  backoffLevel = 0;

  constructor(handlers: LiveHandlers) {
    this.#h = handlers;
  }

  get connected(): boolean {
    return this.#connected;
  }

  async start(): Promise<void> {
    if (!this.#h.allowed() || this.#socket || this.#reconnectTimer || this.#starting) return;
    const generation = this.#generation;
    this.#starting = true;
    let socket: LiveSocket;
    try {
      const url = checkLiveUrl((await this.#h.ticket())?.url);
      if (generation !== this.#generation) return;
      socket = this.#h.open(url);
    } catch {
      if (generation === this.#generation) this.#retry();
      return;
    } finally {
      this.#starting = false;
    }
    this.#socket = socket;
    this.#connectTimer = setTimeout(() => {
      if (this.#socket === socket && !this.#connected) this.#drop(socket);
    }, CONNECT_TIMEOUT_MS);
    socket.onopen = () => {
      if (this.#socket !== socket) return;
      this.#clear('connect');
      this.#connected = true;
      this.#reconnects = 0;
      this.backoffLevel = 0;
      this.#pingTimer = setInterval(() => {
        try {
          socket.send('ping');
        } catch {
          // a failing socket reports itself through its close
        }
      }, PING_INTERVAL_MS);
      this.#clear('poll');
      this.#h.onOpen();
    };
    socket.onmessage = (event) => {
      if (this.#socket === socket) this.#h.onMessage(event.data);
    };
    socket.onerror = () => {
      if (this.#socket === socket) this.#drop(socket);
    };
    socket.onclose = () => {
      if (this.#socket === socket) this.#drop(socket);
    };
  }

  /** Forget a socket that failed or closed, and try again later. */
  #drop(socket: LiveSocket): void {
    // The poll armed while the socket was open waits ten minutes; with the socket gone the
    // inbox must be asked on the short schedule instead.
    const wasOpen = this.#connected;
    this.#detach(socket);
    if (wasOpen) this.#clear('poll');
    try {
      socket.close();
    } catch {
      // already closed
    }
    this.#retry();
  }

  #detach(socket: LiveSocket): void {
    socket.onopen = socket.onclose = socket.onerror = socket.onmessage = null;
    this.#socket = null;
    this.#connected = false;
    this.#clear('connect');
    this.#clear('ping');
  }

  #retry(): void {
    if (!this.#reconnectTimer) {
      const delay = reconnectDelay(this.#reconnects);
      this.#reconnects += 1;
      this.#reconnectTimer = setTimeout(() => {
        this.#reconnectTimer = null;
        void this.start();
      }, delay);
    }
    if (!this.#pollTimer) this.schedulePoll();
  }

  /** Replaces a pending poll with one after the given back-off level. */
  schedulePoll(level = this.backoffLevel): void {
    this.#clear('poll');
    if (!this.#h.allowed()) return;
    this.#pollTimer = setTimeout(() => {
      this.#pollTimer = null;
      this.#h.onPoll();
    }, pollDelay(level, this.#connected));
  }

  /**
   * After a synchronisation: anything that arrived brings the shortest delay back; each
   * empty run waits at the current level and doubles the next wait, up to 30 seconds.
   */
  afterSync(sawAnything: boolean, schedule: boolean): void {
    const level = sawAnything ? 0 : this.backoffLevel;
    this.backoffLevel = sawAnything ? 0 : Math.min(3, level + 1);
    if (schedule) this.schedulePoll(level);
  }

  /** Something arrived outside a synchronisation. */
  resetBackoff(): void {
    this.backoffLevel = 0;
  }

  #clear(which: 'connect' | 'ping' | 'poll' | 'reconnect'): void {
    if (which === 'connect' && this.#connectTimer) clearTimeout(this.#connectTimer), (this.#connectTimer = null);
    if (which === 'ping' && this.#pingTimer) clearInterval(this.#pingTimer), (this.#pingTimer = null);
    if (which === 'poll' && this.#pollTimer) clearTimeout(this.#pollTimer), (this.#pollTimer = null);
    if (which === 'reconnect' && this.#reconnectTimer) clearTimeout(this.#reconnectTimer), (this.#reconnectTimer = null);
  }

  stop(): void {
    this.#generation += 1;
    this.#reconnects = 0;
    this.#starting = false;
    this.#clear('reconnect');
    this.#clear('poll');
    const socket = this.#socket;
    if (socket) {
      this.#detach(socket);
      try {
        socket.close(1000, 'Pelta closed.');
      } catch {
        // already closed
      }
    }
  }

  /** Back to the start of the back-off, as for a new owner. */
  reset(): void {
    this.stop();
    this.backoffLevel = 0;
  }
}
