#!/usr/bin/env bash
# The spaces area in the real client under Xvfb through WebKitGTK's WebDriver server: create a
# space, its room and settings, and "Join voice" refused with a sentence. Needs the test-only
# client build (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/desktop/run-flow.sh tests/desktop/sarnet-flow.ts
