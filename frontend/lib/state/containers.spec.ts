import { describe, expect, it } from 'vitest';
import { SectionDirector, SectionState, StateKey } from './index.ts';

class Recording extends SectionState<string> {
  constructor(
    initial: string,
    private readonly log: string[],
    private readonly onEnter?: (s: Recording) => void,
  ) {
    super(initial);
  }
  override enter(): void {
    this.log.push(`enter ${this.snapshot}`);
    this.onEnter?.(this);
  }
  override exit(): void {
    this.log.push(`exit ${this.snapshot}`);
  }
}

function setup() {
  const log: string[] = [];
  const director = new SectionDirector();
  const key = new StateKey('area');
  const manager = director.register<string>(key);
  const heard: (string | null)[] = [];
  manager.subscribe((s) => heard.push(s));
  return { log, director, key, manager, heard };
}

describe('StateKey', () => {
  it.each(['', '   ', '\t\n'])('refuses the blank name %j', (name) => {
    expect(() => new StateKey(name)).toThrow('A state key must have a name.');
  });

  it('trims the name and makes distinct keys from one name', () => {
    const a = new StateKey(' area ');
    const b = new StateKey('area');
    expect(a.name).toBe('area');
    expect(a.token).not.toBe(b.token);
    const director = new SectionDirector();
    expect(director.register(a)).not.toBe(director.register(b));
  });
});

describe('SectionManager', () => {
  it('calls a new listener at once with the published snapshot', () => {
    const { heard } = setup();
    expect(heard).toEqual([null]);
  });

  it('leaves the old state before entering the new one and then tells listeners once', () => {
    const { log, manager, heard } = setup();
    const a = new Recording('a', log);
    const b = new Recording('b', log, (s) => s.publish('b2'));
    manager.change(a);
    manager.change(b);
    expect(log).toEqual(['enter a', 'exit a', 'enter b']);
    // The publish inside enter() is carried by the one call that ends the change.
    expect(heard).toEqual([null, 'a', 'b2']);
    expect(a.host).toBeNull();
    expect(b.host).toBe(manager);
  });

  it('does nothing when changing to the current state', () => {
    const { log, manager, heard } = setup();
    const a = new Recording('a', log);
    manager.change(a);
    manager.change(a);
    expect(log).toEqual(['enter a']);
    expect(heard).toEqual([null, 'a']);
  });

  it('delivers publishes of the current state only, and only new values', () => {
    const { log, manager, heard } = setup();
    const a = new Recording('a', log);
    const idle = new Recording('idle', log);
    manager.change(a);
    a.publish('a');
    a.publish('a1');
    idle.publish('idle1');
    expect(heard).toEqual([null, 'a', 'a1']);
    expect(manager.snapshot).toBe('a1');
  });

  it('calls listeners in subscription order and stops calling removed ones', () => {
    const { manager } = setup();
    const order: string[] = [];
    const off1 = manager.subscribe(() => order.push('one'));
    manager.subscribe(() => order.push('two'));
    order.length = 0;
    const s = new SectionState('x');
    manager.change(s);
    off1();
    s.publish('y');
    expect(order).toEqual(['one', 'two', 'two']);
  });
});

describe('SectionState', () => {
  it('requires a host for requireHost and for reaching other managers', () => {
    const s = new SectionState(1);
    expect(() => s.requireHost()).toThrow('The state is not active in a state manager.');
    const director = new SectionDirector();
    const mine = new StateKey('mine');
    const other = new StateKey('other');
    director.register<number>(mine).change(s);
    const o = new SectionState('o');
    director.register<string>(other).change(o);
    expect(s.current(other)).toBe(o);
    expect(s.manager(other)).toBe(director.get(other));
  });

  it('update publishes the function of the snapshot', () => {
    const s = new SectionState(1);
    s.update((n) => n + 1);
    expect(s.snapshot).toBe(2);
  });
});

describe('SectionDirector', () => {
  it('names the key in its errors', () => {
    const director = new SectionDirector();
    const key = new StateKey('auth');
    director.register(key);
    expect(() => director.register(key)).toThrow('A state manager for "auth" is already registered.');
    expect(() => director.get(new StateKey('auth'))).toThrow('The state manager for "auth" is not registered.');
  });

  it('shuts down from the last registered manager to the first and forgets them', () => {
    const log: string[] = [];
    const director = new SectionDirector();
    const keys = ['one', 'two', 'three'].map((n) => new StateKey(n));
    keys.forEach((k) => director.register<string>(k).change(new Recording(k.name, log)));
    log.length = 0;
    director.shutdown();
    expect(log).toEqual(['exit three', 'exit two', 'exit one']);
    expect(() => director.get(keys[0])).toThrow('The state manager for "one" is not registered.');
  });
});
