import { describe, expect, it } from 'vitest';
import {
  composer_height,
  connection_text,
  enter_sends,
  join_button_text,
  live_video_streams,
  message_menu_allowed,
  shows_counter,
  speaker_volume,
  starts_day,
  day_text,
  time_attribute,
  time_text,
  RoomArrivals,
} from './roomText.ts';
import { message } from '../state/fakeServices.ts';

function stream(...states: string[]): MediaStream {
  return { getVideoTracks: () => states.map((readyState) => ({ readyState })) } as unknown as MediaStream;
}

describe('composer', () => {
  it.each([
    [3600, false],
    [3601, true],
  ])('at %d characters the counter shows: %s', (length, shown) => {
    expect(shows_counter('x'.repeat(length))).toBe(shown);
  });

  it.each([
    [10, 38],
    [80, 80],
    [500, 132],
  ])('content of %d px gives a text area of %d px', (content, height) => {
    expect(composer_height(content)).toBe(height);
  });

  it.each([
    ['Enter', false, false, true],
    ['Enter', true, false, false],
    ['Enter', false, true, false],
    ['a', false, false, false],
  ])('%s shift=%s composing=%s sends: %s', (key, shiftKey, isComposing, sends) => {
    expect(enter_sends({ key, shiftKey, isComposing })).toBe(sends);
  });
});

describe('messages', () => {
  it('separates days by the local calendar', () => {
    const day = 86_400_000;
    const base = new Date(2026, 11, 16, 12).getTime();
    const list = [{ ...message(1), createdAt: base }, { ...message(2), createdAt: base + 60_000 }, { ...message(3), createdAt: base + day }];
    expect(list.map((_, i) => starts_day(list, i))).toEqual([true, false, true]);
  });

  it.each([
    ['the owner on anyone', true, 'bo', 'ana', true],
    ['a member on their own', false, 'bo', 'bo', true],
    ['a member on another', false, 'ana', 'bo', false],
    ['no known user', false, '', '', false],
  ])('message menu for %s', (_name, owner, author, user, allowed) => {
    expect(message_menu_allowed(owner, author, user)).toBe(allowed);
  });
});

describe('call', () => {
  it.each([
    ['joining', 2, 'Connecting…'],
    ['idle', 1, 'Join 1 in voice'],
    ['idle', 0, 'Join voice'],
  ])('join button while %s with %d in the call', (phase, n, text) => {
    expect(join_button_text(phase, n)).toBe(text);
  });

  it.each([
    [{ local: true, connection: 'local' }, null],
    [{ local: false, connection: 'connected' }, null],
    [{ local: false, connection: 'new' }, 'Connecting'],
    [{ local: false, connection: 'disconnected' }, 'Disconnected'],
  ])('connection text of %j', (participant, text) => {
    expect(connection_text(participant)).toBe(text);
  });

  it('shows only streams with a live video track', () => {
    const live = stream('live');
    expect(live_video_streams([stream('ended'), live, stream()])).toEqual([live]);
  });

  it.each([
    [40, 0.4],
    [150, 1],
    [-5, 0],
  ])('speaker volume %d plays at %d', (percent, volume) => {
    expect(speaker_volume(percent)).toBe(volume);
  });
});

describe('message times and arrivals', () => {
  it.each([Number.NaN, Infinity, 1e20, -1e20])('a time of %s gives no attribute and placeholder texts instead of throwing', (at) => {
    expect(time_attribute(at)).toBeUndefined();
    expect(time_text(at)).toBe('--:--');
    expect(day_text(at)).toBe('Unknown day');
  });

  it('names only newer messages of others, and primes again after each reload', () => {
    const arrivals = new RoomArrivals();
    const m = (id: string, author: string, createdAt: number, body = `text ${id}`) => ({ id, author, body, createdAt });
    const first = [m('a', 'bo', 1), m('b', 'ana', 2)];
    expect(arrivals.next([], 'loading', 'ana')).toBeNull();
    expect(arrivals.next(first, 'ready', 'ana')).toBeNull();
    expect(arrivals.next([m('old', 'bo', 0), ...first], 'ready', 'ana')).toBeNull();
    expect(arrivals.next([...first, m('c', 'ana', 3)], 'ready', 'ana')).toBeNull();
    expect(arrivals.next([...first, m('c', 'ana', 3), m('d', 'bo', 4, '  hi\n there ')], 'ready', 'ana')).toBe('New message from bo: hi there');
    arrivals.next([], 'loading', 'ana');
    expect(arrivals.next([m('e', 'bo', 9)], 'ready', 'ana')).toBeNull();
  });
});
