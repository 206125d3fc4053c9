#!/usr/bin/env bash
# Capture in the real client under Xvfb, through WebKitGTK's WebDriver server: the web view
# answers its own page's microphone request (mock devices in the test build), and a join
# where WebKit has no WebRTC backend ends with its sentence.
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vite build --config tests/desktop/voice-check.config.ts
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/voice-flow.ts
