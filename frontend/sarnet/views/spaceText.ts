// The texts and rules the space views derive from the snapshot; kept out of the components
// so they can be checked without a page.
import type { SarnetPrivateNode, SarnetPublicOption } from '../SarnetGateway.ts';
import { INVITE_MAX_USES } from '../state/SarnetState.ts';
import type { SarnetNodeTier } from '../state/sarnetRecords.ts';

const GB = 1_073_741_824;
const MB = 1_048_576;

/** Whole characters, so a name that starts with an emoji never shows half of a pair. */
function first_character(word: string): string {
  return Array.from(word)[0] ?? '';
}

export function space_initials(name: string): string {
  const words = name.trim().split(/\s+/).filter((word) => word !== '');
  return words
    .slice(0, 2)
    .map(first_character)
    .join('')
    .toUpperCase();
}

/** The first character of a name upper-cased, "?" for an empty name. */
export function name_initial(name: string): string {
  return first_character(name).toUpperCase() || '?';
}

export function format_storage_size(bytes: number): string {
  const size = Number.isFinite(bytes) ? bytes : 0;
  if (size >= GB) {
    const whole = size % GB === 0;
    return `${whole ? String(size / GB) : (size / GB).toFixed(1)} GB`;
  }
  return `${Math.max(0, Math.round(size / MB))} MB`;
}

export function invite_expiry_text(expiresAt: number | null, nowMs: number = Date.now()): string {
  if (expiresAt === null) return 'Never expires';
  const days = Math.ceil(Math.max(0, expiresAt - nowMs / 1000) / 86400);
  return days === 0 ? 'Expires today' : `${days}d remaining`;
}

export function invite_usage_text(uses: number, maxUses: number): string {
  return maxUses === 0 ? `${uses}` : `${uses}/${maxUses}`;
}

export interface StorageChoice {
  storage: 'private' | 'public';
  nodeId: string;
}

function usable(node: SarnetPrivateNode): boolean {
  return node.online && node.availableBytes > 0;
}

/** The create form's choice when it opens; later snapshots do not move it. */
export function initial_storage_choice(publicOption: SarnetPublicOption, nodes: readonly SarnetPrivateNode[]): StorageChoice {
  return {
    storage: publicOption.available ? 'public' : 'private',
    nodeId: nodes.find(usable)?.nodeId ?? '',
  };
}

export function private_card_disabled(node: SarnetPrivateNode): boolean {
  return !usable(node);
}

export function public_card_note(option: SarnetPublicOption): string {
  if (option.alreadyCreated) return 'Your free Public Space is already in use.';
  if (option.available) return 'One free Public Space per account.';
  return 'No Public Node storage is currently available.';
}

export function can_create_space(
  name: string,
  choice: StorageChoice,
  option: SarnetPublicOption,
  nodes: readonly SarnetPrivateNode[],
  busy: boolean,
): boolean {
  if (busy || name.trim().length < 2) return false;
  if (choice.storage === 'public') return option.available;
  const node = nodes.find((entry) => entry.nodeId === choice.nodeId);
  return node !== undefined && usable(node);
}

export const JOIN_CODE_MIN = 10;

export function can_join_space(code: string, busy: boolean): boolean {
  return !busy && code.trim().length >= JOIN_CODE_MIN;
}

/**
 * The "Maximum uses" field as the number to send: an empty field is 0; anything that is not a
 * whole number from 0 to 1 000 is null, and the invite cannot be created.
 */
export function invite_uses_value(text: string | number | null | undefined): number | null {
  const raw = typeof text === 'number' ? String(text) : (text ?? '').trim();
  if (raw === '') return 0;
  if (!/^\d+$/.test(raw)) return null;
  const value = Number(raw);
  return value <= INVITE_MAX_USES ? value : null;
}

export function room_number(index: number): string {
  return String(index + 1).padStart(2, '0');
}

export function tier_meter_percent(tier: Pick<SarnetNodeTier, 'usedBytes' | 'limitBytes'>): number {
  if (!(tier.limitBytes > 0)) return 0;
  return Math.min(100, Math.max(0, (tier.usedBytes / tier.limitBytes) * 100));
}

export function tier_line(tier: SarnetNodeTier): string {
  const kind = tier.kind === 'public' ? 'Public tier' : 'Private tier';
  return `${kind} · ${format_storage_size(tier.usedBytes)} of ${format_storage_size(tier.limitBytes)}`;
}

export interface TierOption {
  value: string;
  label: string;
}

export const PUBLIC_TIER_LABEL = 'Public Node · up to 1 GB';

export function add_tier_options(
  tiers: readonly SarnetNodeTier[],
  option: SarnetPublicOption,
  nodes: readonly SarnetPrivateNode[],
): TierOption[] {
  const options: TierOption[] = [];
  if (!tiers.some((tier) => tier.kind === 'public') && option.available) options.push({ value: 'public', label: PUBLIC_TIER_LABEL });
  const taken = new Set(tiers.filter((tier) => tier.kind !== 'public').map((tier) => tier.nodeId));
  for (const node of nodes) {
    if (taken.has(node.nodeId)) continue;
    options.push({ value: node.nodeId, label: `${node.deviceName} · ${format_storage_size(node.availableBytes)} available` });
  }
  return options;
}

export function settings_section_title(section: string): string {
  return section === 'nodes' ? 'Dovrin hierarchy' : section.charAt(0).toUpperCase() + section.slice(1);
}
