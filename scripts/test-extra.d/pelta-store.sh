#!/usr/bin/env bash
# The Pelta local message store over Chromium's real page database, with its paging
# benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx tsx tests/pelta-store/run.ts
