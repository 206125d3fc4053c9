#!/usr/bin/env bash
# Canvas arrows and explanation phrases in Debian's Chromium, browser mode against the service
# double serving the built front end. Screenshots go to artifacts/arrows-*.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/arrows-flow.ts
