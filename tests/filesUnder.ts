import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

// Every file below a folder, an empty list when the folder is not there yet. The client renames its
// part files while a flow walks, so the entries' kinds come with the listing rather than from a later
// stat of a name that may be gone.
export function filesUnder(folder: string): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? filesUnder(path) : [path];
  });
}
