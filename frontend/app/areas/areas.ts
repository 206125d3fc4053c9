export type AreaId =
  | 'strell'
  | 'pelta'
  | 'sarnet'
  | 'dovrin'
  | 'fennick'
  | 'tamsel'
  | 'sollery'
  | 'harnwick'
  | 'selfa';

export interface Area {
  id: AreaId;
  label: string;
  description: string;
}

export const AREAS: readonly Area[] = Object.freeze([
  { id: 'strell', label: 'Strell', description: 'Public social feed' },
  { id: 'pelta', label: 'Pelta', description: 'Direct messages and file sharing' },
  { id: 'sarnet', label: 'Sarnet', description: 'Community spaces and group communication' },
  { id: 'dovrin', label: 'Dovrin', description: 'Personal data node' },
  { id: 'fennick', label: 'Fennick', description: 'Knowledge and encyclopedias' },
  { id: 'tamsel', label: 'Tamsel', description: 'Language tools and personal learning' },
  { id: 'sollery', label: 'Sollery', description: 'Preferences, privacy, and account security' },
  { id: 'harnwick', label: 'Harnwick', description: 'Administration and service health' },
  { id: 'selfa', label: 'Selfa', description: 'Your public profile' },
]);

export const DEFAULT_AREA: AreaId = 'strell';
export const ADMIN_ROLE = 'superadmin';

export function isAreaId(value: unknown): value is AreaId {
  return typeof value === 'string' && AREAS.some((area) => area.id === value);
}

export function areasForRole(role: string | null | undefined): Area[] {
  const effective = role ?? 'user';
  return AREAS.filter((area) => area.id !== 'harnwick' || effective === ADMIN_ROLE);
}

export function areaLabel(id: string): string {
  return AREAS.find((area) => area.id === id)?.label ?? 'Quorlen';
}

export function resolveArea(id: string, role: string | null | undefined): AreaId {
  return areasForRole(role).find((area) => area.id === id)?.id ?? DEFAULT_AREA;
}

/** The header's groups, in table order. */
const PRIMARY_EXCLUDED: readonly AreaId[] = ['pelta', 'selfa', 'sarnet', 'harnwick', 'sollery'];

export function primaryTabs(list: readonly Area[]): Area[] {
  return list.filter((area) => !PRIMARY_EXCLUDED.includes(area.id));
}

export function communicationTabs(list: readonly Area[]): Area[] {
  return (['sarnet', 'pelta'] as const).flatMap((id) => list.filter((area) => area.id === id));
}

export function accountButtons(list: readonly Area[]): Area[] {
  return list.filter((area) => area.id === 'harnwick' || area.id === 'selfa');
}
