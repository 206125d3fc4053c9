export const PANEL_TITLE_FIELD_LIMIT = 200;
export const PANEL_TITLE_BYTE_LIMIT = 200;

/** The panel dialogs' own check: 200 characters may be typed, 200 UTF-8 bytes are sent. */
export function panelTitleError(value: string): string | null {
  const title = value.trim();
  if (title === '') return 'Enter a panel title.';
  if (new TextEncoder().encode(title).length > PANEL_TITLE_BYTE_LIMIT) return 'Panel titles must be 200 bytes or fewer.';
  return null;
}
