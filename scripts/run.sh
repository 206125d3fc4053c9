#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client. When the build uses the
# built-in default service address (the local service double on loopback), the double is
# started first and stopped when the client exits.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh "$@"

double_pid=""
if grep -q 'QUORLEN_SERVICE_BASE:STRING=https://127.0.0.1:47443' build/CMakeCache.txt; then
  QUORLEN_CERT_DIR="$PWD/build/certs" npx tsx service-double/src/main.ts --demo &
  double_pid=$!
  trap '[ -n "$double_pid" ] && kill "$double_pid" 2>/dev/null || true' EXIT
  sleep 1
fi
./build/native/app/gtk/quorlen
