#!/usr/bin/env bash
# The Strell feed in the real client under Xvfb through WebKitGTK's WebDriver server: the
# bootstrap and like commands, the cache record through the timer fallback and across a
# restart. Needs the test-only client build (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -x "${QUORLEN_BUILD_DIR:-build}/native/app/gtk/quorlen_smoke" ]; then
  npx vite build --config tests/desktop/strell-feed.config.ts
fi
exec tests/desktop/run-flow.sh tests/desktop/strell-flow.ts
