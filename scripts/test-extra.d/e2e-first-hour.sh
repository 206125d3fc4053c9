#!/usr/bin/env bash
# A new user's first hour in browser mode, in Debian's Chromium, against the double started
# as the run command starts it. Screenshots land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/first-hour-flow.ts
