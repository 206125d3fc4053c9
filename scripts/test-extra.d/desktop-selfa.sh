#!/usr/bin/env bash
# The Selfa profile page in the real client under Xvfb through WebKitGTK's WebDriver server:
# a profile saved through the native commands to a node host and read back after a restart.
# Needs the test-only client build (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/desktop/run-flow.sh tests/desktop/selfa-flow.ts
