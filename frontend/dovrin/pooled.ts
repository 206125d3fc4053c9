// Bounded concurrent maps over several nodes or items.

export type Settled<T> = { status: 'fulfilled'; value: T } | { status: 'rejected'; reason: unknown };

function pool_width(limit: number, count: number): number {
  const width = Number.isFinite(limit) ? Math.max(1, Math.floor(limit)) : 1;
  return Math.min(width, count);
}

async function run_pool<I>(items: readonly I[], limit: number, work: (item: I, index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < items.length) {
      const index = next;
      next += 1;
      await work(items[index] as I, index);
    }
  };
  await Promise.all(Array.from({ length: pool_width(limit, items.length) }, worker));
}

/**
 * Results in input order. The first failure rejects the call at once; the other workers go
 * on with the remaining items and their results are dropped.
 */
export async function map_pooled<I, O>(
  items: readonly I[],
  limit: number,
  fn: (item: I, index: number) => Promise<O>,
): Promise<O[]> {
  if (items.length === 0) return [];
  const results = new Array<O>(items.length);
  let failed = false;
  let failure: unknown;
  return new Promise<O[]>((resolve, reject) => {
    run_pool(items, limit, async (item, index) => {
      try {
        results[index] = await fn(item, index);
      } catch (error) {
        if (!failed) {
          failed = true;
          failure = error;
          reject(failure);
        }
      }
    }).then(() => {
      if (!failed) resolve(results);
    });
  });
}

export async function map_pooled_settled<I, O>(
  items: readonly I[],
  limit: number,
  fn: (item: I, index: number) => Promise<O>,
): Promise<Settled<O>[]> {
  if (items.length === 0) return [];
  const results = new Array<Settled<O>>(items.length);
  await run_pool(items, limit, async (item, index) => {
    try {
      results[index] = { status: 'fulfilled', value: await fn(item, index) };
    } catch (reason) {
      results[index] = { status: 'rejected', reason };
    }
  });
  return results;
}
