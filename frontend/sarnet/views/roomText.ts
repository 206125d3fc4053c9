// Texts and rules of the room and call views.
import type { RoomMessage, VoiceParticipant } from '../state/roomServices.ts';

export const COMPOSER_MAX = 4000;
export const COUNTER_FROM = 3600;
export const COMPOSER_MIN_PX = 38;
export const COMPOSER_MAX_PX = 132;
export const NEAR_BOTTOM_PX = 80;
export const LOAD_OLDER_PX = 72;

export function composer_height(contentHeight: number): number {
  return Math.min(COMPOSER_MAX_PX, Math.max(COMPOSER_MIN_PX, contentHeight));
}

export function shows_counter(text: string): boolean {
  return text.length > COUNTER_FROM;
}

/** Enter sends; Shift+Enter and an input-method composition keep their newline and text. */
export function enter_sends(event: { key: string; shiftKey: boolean; isComposing: boolean }): boolean {
  return event.key === 'Enter' && !event.shiftKey && !event.isComposing;
}

/** The ISO-8601 text of a time, or undefined for one no calendar holds. */
export function time_attribute(createdAt: number): string | undefined {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString();
}

/** What the live region reads for one message that arrived in the open room. */
export function arrival_text(message: Pick<RoomMessage, 'author' | 'body'>): string {
  const body = message.body.replace(/\s+/g, ' ').trim();
  const short = body.length > 160 ? `${body.slice(0, 159)}…` : body;
  return `New message from ${message.author || 'someone'}: ${short}`;
}

/**
 * Notes the messages of one room as they change and names those that arrived after the
 * newest one already shown, from others. The first ready list after a (re)load only primes.
 */
export class RoomArrivals {
  #seen = new Set<string>();
  #newest = -Infinity;
  #primed = false;

  next(messages: readonly RoomMessage[], phase: string, currentUsername: string): string | null {
    if (phase === 'loading') {
      this.#primed = false;
      return null;
    }
    if (phase !== 'ready') return null;
    const arrived = this.#primed
      ? messages.filter((m) => !this.#seen.has(m.id) && m.createdAt > this.#newest && m.author !== currentUsername)
      : [];
    this.#seen = new Set(messages.map((m) => m.id));
    for (const m of messages) if (m.createdAt > this.#newest) this.#newest = m.createdAt;
    this.#primed = true;
    return arrived.length > 0 ? arrived.map(arrival_text).join(' ') : null;
  }
}

export function day_key(createdAt: number): string {
  const d = new Date(createdAt);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/** Whether the message at `index` opens a new day in the list. */
export function starts_day(messages: readonly RoomMessage[], index: number): boolean {
  return index === 0 || day_key(messages[index].createdAt) !== day_key(messages[index - 1].createdAt);
}

// One formatter each for the page's life: building one per message costs more than the
// whole rest of a page of messages.
let dayFormat: Intl.DateTimeFormat | null = null;
let timeFormat: Intl.DateTimeFormat | null = null;

export function day_text(createdAt: number): string {
  if (time_attribute(createdAt) === undefined) return 'Unknown day';
  dayFormat ??= new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
  return dayFormat.format(createdAt);
}

export function time_text(createdAt: number): string {
  if (time_attribute(createdAt) === undefined) return '--:--';
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  return timeFormat.format(createdAt);
}

export function message_menu_allowed(owner: boolean, author: string, currentUsername: string): boolean {
  return owner || (currentUsername !== '' && author === currentUsername);
}

export function join_button_text(phase: string, participants: number): string {
  if (phase === 'joining') return 'Connecting…';
  return participants > 0 ? `Join ${participants} in voice` : 'Join voice';
}

export function connection_text(participant: Pick<VoiceParticipant, 'local' | 'connection'>): string | null {
  if (participant.local || participant.connection === 'connected') return null;
  if (participant.connection === 'new') return 'Connecting';
  return participant.connection.charAt(0).toUpperCase() + participant.connection.slice(1);
}

/** Streams with at least one live video track: the videos a participant card shows. */
export function live_video_streams(streams: readonly MediaStream[]): MediaStream[] {
  return streams.filter((stream) => stream.getVideoTracks().some((track) => track.readyState === 'live'));
}

export function stream_kind(stream: MediaStream): string {
  const track = stream.getVideoTracks()[0];
  const settings = track?.getSettings?.() as { displaySurface?: string } | undefined;
  return settings?.displaySurface ? 'Screen share' : 'Camera';
}

export function speaker_volume(percent: number): number {
  return Math.min(1, Math.max(0, percent / 100));
}

