#!/usr/bin/env bash
# The feed state in Debian's Chromium, from a test-only page built of the real modules,
# against the double's /api and two of its node hosts.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx vite build --config tests/e2e/strell-feed/vite.config.ts
npx tsx tests/e2e/strell-feed-flow.ts
