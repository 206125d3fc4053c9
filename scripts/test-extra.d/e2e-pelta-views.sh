#!/usr/bin/env bash
# The Pelta area in browser mode, in Debian's Chromium: two users against the in-process
# double and a public node host, the dialog, the 1,000-row list and the long conversation.
# Screenshots land in artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
export QUORLEN_CERT_DIR="${QUORLEN_CERT_DIR:-$PWD/build/certs}"
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/pelta-views-flow.ts
