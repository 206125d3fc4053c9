#!/bin/bash
# Desktop smoke test: starts the real client (its test build) on a virtual display in a D-Bus
# session of its own, drives its page through WebDriver and checks the answers from outside
# the process (tests/desktop/smoke-flow.ts). Writes a screenshot of the page.
#   smoke.sh <quorlen_smoke> <quorlen_probe> <certificates folder> <artifacts folder>
# QUORLEN_SMOKE_KNOWN and QUORLEN_SMOKE_RAW name the registered JSON and raw-body
# commands to call; their expected answers come from the headless probe.
set -euo pipefail
smoke=$(realpath "$1")
probe=$(realpath "$2")
certs=$(realpath -m "$3")
artifacts=$(realpath -m "$4")
cd "$(dirname "$0")/../.."
# A build against another service has no local certificates; the double needs some.
if [ ! -f "$certs/server.pem" ]; then
  certs=$(mktemp -d)
  trap 'rm -rf "$certs"' EXIT
  bash service-double/make-certs.sh "$certs"
fi
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing: apt-get install -y webkit2gtk-driver" >&2; exit 1; }
timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- npx tsx tests/desktop/smoke-flow.ts "$smoke" "$probe" "$certs" "$artifacts"
