// The learning area replaces chance with a hash of numbers from the record, so the same record
// and inputs always give the same result.

export function hashUnit(x: number): number {
  if (typeof x !== 'number' || !Number.isFinite(x)) return 0;
  const t = Math.abs(Math.sin(x * 12.9898 + 78.233) * 43758.5453);
  return t - Math.floor(t);
}

export function hashPick(x: number, n: number): number {
  if (!(n > 0)) return 0;
  return Math.floor(hashUnit(x) * n) % n;
}
