#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client. When the build uses the
# built-in default service address (the local service double on loopback), the double is
# started first and stopped when the client exits.
#   --superadmin NAME   (repeatable) the double makes NAME superadmin, now or once registered
# Every other argument goes to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

double_args=(--demo)
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --superadmin)
      [ $# -ge 2 ] || { echo "--superadmin needs a user name" >&2; exit 2; }
      double_args+=(--superadmin "$2"); shift 2 ;;
    --superadmin=*) double_args+=("$1"); shift ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done

./scripts/install-deps.sh
./scripts/build.sh "${cmake_args[@]}"

double_pid=""
if grep -q 'QUORLEN_SERVICE_BASE:STRING=https://127.0.0.1:47443' build/CMakeCache.txt; then
  QUORLEN_CERT_DIR="$PWD/build/certs" npx tsx service-double/src/main.ts "${double_args[@]}" &
  double_pid=$!
  trap '[ -n "$double_pid" ] && kill "$double_pid" 2>/dev/null || true' EXIT
  sleep 1
fi
./build/native/app/gtk/quorlen
