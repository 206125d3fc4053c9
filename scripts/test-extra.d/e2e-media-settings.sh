#!/usr/bin/env bash
# The Audio & Video settings card in browser mode, in Debian's Chromium with fake devices and
# a generated tone as the microphone, against the double. Screenshots land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/media-settings-flow.ts
