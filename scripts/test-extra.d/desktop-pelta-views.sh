#!/usr/bin/env bash
# The Pelta area in the real client through WebKitGTK's WebDriver server, a second user's
# engine on the same double: messages both ways, downloads beside same-named files, the
# video from its cache file, the chat folder handed to the desktop's opener.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_EXTRA_CA_CERTS="${QUORLEN_CERT_DIR:-$PWD/${QUORLEN_BUILD_DIR:-build}/certs}/ca.pem"
exec tests/desktop/run-flow.sh tests/desktop/pelta-views-flow.ts
