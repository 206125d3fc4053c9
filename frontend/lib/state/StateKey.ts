/** Names a kind of state within a director. Two keys made from one name stay distinct. */
export class StateKey {
  readonly name: string;
  readonly token: symbol;

  constructor(name: string) {
    const trimmed = name.trim();
    if (trimmed === '') throw new Error('A state key must have a name.');
    this.name = trimmed;
    this.token = Symbol(trimmed);
  }
}
