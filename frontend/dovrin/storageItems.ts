// How the storage browser names, marks, sizes and dates the items a node lists.
import type { StorageItem } from './records.ts';

export interface ItemKindLook {
  label: string;
  icon: string;
}

export function item_kind_look(item: Pick<StorageItem, 'kind' | 'mimeType'>): ItemKindLook {
  switch (item.kind) {
    case 'strell-post':
      return { label: 'Strell post', icon: '✦' };
    case 'pelta-envelope':
      return { label: 'Pelta message', icon: '↗' };
    case 'sarnet-message':
      return { label: 'Sarnet message', icon: '◌' };
    default: {
      const type = item.mimeType ?? '';
      if (type.startsWith('video/')) return { label: 'Video file', icon: '▶' };
      if (type.startsWith('image/')) return { label: 'Image file', icon: '▧' };
      return { label: 'File', icon: '⌁' };
    }
  }
}

const DATE = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

/** `createdAt` is in milliseconds; a value no date can hold shows nothing rather than throwing. */
export function item_date(createdAt: number, format: Intl.DateTimeFormat = DATE): string {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? '' : format.format(date);
}

export function item_count(count: number): string {
  return count === 1 ? '1 item' : `${count} items`;
}
