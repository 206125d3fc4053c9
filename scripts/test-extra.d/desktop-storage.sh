#!/usr/bin/env bash
# Storage in the real client under Xvfb through WebKitGTK's WebDriver server: the storage
# browser, a move whose uploads go through the native route, and the Audio & Video card on
# WebKit's mock devices. Needs the test-only client build (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/desktop/run-flow.sh tests/desktop/storage-flow.ts
