#!/usr/bin/env bash
# Room chat and calls in Debian's Chromium with fake capture devices: three users in three
# browser contexts on a test-only page built of the real room clients and voice session,
# against the double's /api and the node host of the space's private tier.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx vite build --config tests/e2e/voice/vite.config.ts
npx tsx tests/e2e/voice-flow.ts
