// How the area writes its figures. Every service time here is seconds since the Unix epoch.

const compactFormats = new Map<string, Intl.NumberFormat>();
const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const clockFormats = new Map<string, Intl.DateTimeFormat>();

function cached<T>(cache: Map<string, T>, key: string, make: () => T): T {
  let value = cache.get(key);
  if (!value) {
    value = make();
    cache.set(key, value);
  }
  return value;
}

/** 1,234 as "1.2K" in English. */
export function compact(value: number, locale?: string): string {
  const format = cached(compactFormats, locale ?? '', () =>
    new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }),
  );
  return format.format(value);
}

export function plainNumber(value: number, locale?: string): string {
  const format = cached(numberFormats, locale ?? '', () => new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }));
  return format.format(value);
}

/** Decimal units with a fixed decimal point, whatever the locale. */
export function bytes(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return 'Unavailable';
  if (value < 1_000) return `${Math.round(value)} B`;
  if (value < 1_000_000) return `${Math.max(1, Math.round(value / 1_000))} KB`;
  if (value < 1_000_000_000) return `${(value / 1_000_000).toFixed(1)} MB`;
  if (value < 1_000_000_000_000) return `${(value / 1_000_000_000).toFixed(1)} GB`;
  return `${(value / 1_000_000_000_000).toFixed(2)} TB`;
}

export function relativeTime(seconds: number | null | undefined, nowMs: number = Date.now()): string {
  if (!seconds) return 'Never';
  const elapsed = Math.max(0, Math.floor((nowMs - seconds * 1000) / 1000));
  if (elapsed < 60) return 'Just now';
  if (elapsed < 3_600) return `${Math.floor(elapsed / 60)}m ago`;
  if (elapsed < 86_400) return `${Math.floor(elapsed / 3_600)}h ago`;
  return `${Math.floor(elapsed / 86_400)}d ago`;
}

export function calendarDate(seconds: number, locale?: string, timeZone?: string): string {
  const format = cached(dateFormats, `${locale ?? ''}|${timeZone ?? ''}`, () =>
    new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric', timeZone }),
  );
  return format.format(seconds * 1000);
}

export function clockTime(seconds: number, locale?: string, timeZone?: string): string {
  const format = cached(clockFormats, `${locale ?? ''}|${timeZone ?? ''}`, () =>
    new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', timeZoneName: 'short', timeZone }),
  );
  return format.format(seconds * 1000);
}

/** Share of a limit in percent, 0 to 100; a limit of 0 counts as 1. */
export function percentOf(used: number, limit: number): number {
  return Math.min(100, Math.max(0, (used / Math.max(1, limit)) * 100));
}
