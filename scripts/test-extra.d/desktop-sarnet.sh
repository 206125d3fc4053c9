#!/usr/bin/env bash
# The spaces area in the real client under Xvfb through WebKitGTK's WebDriver server: create a
# space, its room and settings, and a call with a Chromium user (fake devices) through the
# room's node, against a private audio server. Needs the test-only client build
# (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx vite build --config tests/e2e/voice/vite.config.ts
source tests/desktop/audio-server.sh
tests/desktop/run-flow.sh tests/desktop/sarnet-flow.ts
