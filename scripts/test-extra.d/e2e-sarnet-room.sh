#!/usr/bin/env bash
# The room chat and call views in Debian's Chromium over the spaces state with a fake room
# and a fake call. Screenshots land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
mkdir -p artifacts
npx tsx tests/e2e/sarnet-room-flow.ts
