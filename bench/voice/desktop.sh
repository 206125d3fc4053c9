#!/usr/bin/env bash
# The desktop call benchmark (bench/voice/desktop.ts) with the browser user's page built and a
# private audio server, as the desktop call flow runs. Needs the test client (quorlen_smoke).
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vite build --config tests/e2e/voice/vite.config.ts >/dev/null
source tests/desktop/audio-server.sh
tests/desktop/run-flow.sh bench/voice/desktop.ts
