#!/usr/bin/env bash
# Author badges and the public profile page in Debian's Chromium, from a test-only page built
# of the real modules, against the double's /api and a node host holding the profiles.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx vite build --config tests/e2e/author-profiles/vite.config.ts
npx tsx tests/e2e/author-profiles-flow.ts
