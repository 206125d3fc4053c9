// The sizes, counts and delays of Pelta messaging, and the sentences that go with them.
export const PAGE_SIZE = 40;
export const VIEW_LIMIT = 120;
export const DRAFT_LIMIT = 16_000;
export const FILES_LIMIT = 12;
export const SEARCH_LIMIT = 32;
export const SEARCH_DELAY_MS = 350;
export const READ_BATCH = 64;
export const DOWNLOADS_AT_ONCE = 3;
export const ARCHIVE_DELAY_MS = 100;
export const RECEIPTS_INTERVAL_MS = 30_000;
export const INBOX_PAGE = 24;
export const BOOTSTRAP_PAGE = 30;
export const FILE_NAME_LIMIT = 180;
export const TOO_MANY_FILES = 'A message can contain up to 12 files.';
export const TOO_LARGE = 'This message is larger than your Pelta cloud window.';
export const MESSAGE_DELETED = 'Message deleted';
