#!/usr/bin/env bash
# The knowledge editor's library in browser mode, in Debian's Chromium, against the service
# double serving the built front end; then the page's own parser and database in Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/fennick-browser-flow.ts
npx tsx tests/e2e/fennick-page-units.ts
