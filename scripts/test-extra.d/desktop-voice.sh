#!/usr/bin/env bash
# Capture and call media in the real client under Xvfb, through WebKitGTK's WebDriver server:
# the web view answers its own page's microphone request (mock devices in the test build),
# has the media pieces a call's bridge to the shell uses, and a join where neither WebKit nor
# the shell runs peer connections ends with its sentence. Then two desktops and a Chromium user
# (fake devices) in one room.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
npx vite build --config tests/desktop/voice-check.config.ts
npx vite build --config tests/e2e/voice/vite.config.ts
source tests/desktop/audio-server.sh
tests/desktop/run-flow.sh tests/desktop/voice-flow.ts
tests/desktop/run-flow.sh tests/desktop/voice-room-flow.ts
