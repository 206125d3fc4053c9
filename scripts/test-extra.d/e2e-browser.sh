#!/usr/bin/env bash
# The page in browser mode, in Debian's Chromium, against the service double serving the
# built front end, and the modal dialog shell mounted alone. Screenshots land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/browser-flow.ts
npx tsx tests/e2e/dialog-shell-flow.ts
