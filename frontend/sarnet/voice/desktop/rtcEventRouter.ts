// One subscription to the shell's call events, handed to each connection by its id. The
// shell may deliver a new connection's first events (pooled candidates) before the page has
// its open answer, so while an open is under way events of unknown ids wait, a bounded few.
import { RTC_TOPIC, type CallTransport } from './callTransport.ts';
import { read_rtc_event, type RtcEvent } from './rtcRecords.ts';

const MAX_HELD = 256;

export class RtcEventRouter {
  readonly #transport: CallTransport;
  readonly #handlers = new Map<string, (event: RtcEvent) => void>();
  #held: RtcEvent[] = [];
  #opening = 0;
  #unlisten: (() => void) | null = null;

  constructor(transport: CallTransport) {
    this.#transport = transport;
  }

  /** Marks an open under way; the answer releases it. */
  expect(): () => void {
    this.#subscribe();
    this.#opening += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.#opening -= 1;
      if (this.#opening === 0) this.#held = [];
    };
  }

  /** Delivers the connection's held events, then its live ones; answers the detach. */
  attach(connection: string, handler: (event: RtcEvent) => void): () => void {
    this.#subscribe();
    this.#handlers.set(connection, handler);
    const mine = this.#held.filter((e) => e.connection === connection);
    this.#held = this.#held.filter((e) => e.connection !== connection);
    for (const event of mine) handler(event);
    return () => {
      if (this.#handlers.get(connection) === handler) this.#handlers.delete(connection);
    };
  }

  #subscribe(): void {
    if (this.#unlisten) return;
    this.#unlisten = this.#transport.listen(RTC_TOPIC, (value) => this.#deliver(value));
  }

  #deliver(value: unknown): void {
    const event = read_rtc_event(value);
    if (!event) return;
    const handler = this.#handlers.get(event.connection);
    if (handler) {
      handler(event);
      return;
    }
    // Events of a connection that is closed, or was never this page's, go nowhere.
    if (this.#opening === 0) return;
    this.#held.push(event);
    if (this.#held.length > MAX_HELD) this.#held.shift();
  }
}
