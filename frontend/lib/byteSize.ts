// Sizes in steps of 1,024 written "B", "KB", "MB", "GB", "TB". The pages use two rules for
// the decimals, each written once here.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** The amount divided by 1,024 while it is that large and a larger unit remains; sign kept. */
export function scaleBytes(bytes: number): { amount: number; unit: (typeof UNITS)[number] } {
  let amount = bytes;
  let step = 0;
  while (Math.abs(amount) >= 1024 && step < UNITS.length - 1) {
    amount /= 1024;
    step += 1;
  }
  return { amount, unit: UNITS[step] };
}

/** Node and transfer figures: no decimals in bytes or from 100 up, one from 10, else two. */
export function byteSize(bytes: number): string {
  const { amount, unit } = scaleBytes(bytes);
  const size = Math.abs(amount);
  const decimals = unit === 'B' || size >= 100 ? 0 : size >= 10 ? 1 : 2;
  return `${amount.toFixed(decimals)} ${unit}`;
}

/** Storage amounts and stored items: whole bytes, one decimal in KB and MB, two in GB, no TB. */
export function storageAmount(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1_073_741_824) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${(bytes / 1_073_741_824).toFixed(2)} GB`;
}
