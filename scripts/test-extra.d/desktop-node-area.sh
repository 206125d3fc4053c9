#!/usr/bin/env bash
# The node area in the real client under Xvfb through WebKitGTK's WebDriver server: the node
# list, rename, a policy switch and a quick test stored through the native command. Needs the
# test-only client build (quorlen_smoke); skipped without it.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec tests/desktop/run-flow.sh tests/desktop/node-area-flow.ts
