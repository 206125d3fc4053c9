#!/usr/bin/env bash
# Pelta in the real client through WebKitGTK's WebDriver server against its own service
# double: the live socket from the page over TLS, a pushed "inbox", a revoked session.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/pelta-flow.ts
