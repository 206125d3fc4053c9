#!/usr/bin/env bash
# The Wordgarth learning area in browser mode, in Debian's Chromium, against the service
# double serving the built front end. Screenshots land in artifacts/wordgarth-*.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/wordgarth-flow.ts
