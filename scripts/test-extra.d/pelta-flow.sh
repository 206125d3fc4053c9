#!/usr/bin/env bash
# Two Pelta engines, desktop over the command probe and browser over fetch, against the
# in-process service double and its live socket. The probe keeps its session in a
# keyring, so outside the full run this opens a private session with one of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
export QUORLEN_CERT_DIR="${QUORLEN_CERT_DIR:-$PWD/build/certs}"
export NODE_EXTRA_CA_CERTS="$QUORLEN_CERT_DIR/ca.pem"
if [ -z "${QUORLEN_TEST_SESSION:-}" ]; then
  export QUORLEN_TEST_SESSION=1
  exec dbus-run-session -- bash -c '
    export XDG_DATA_HOME="$(mktemp -d)"
    eval "$(printf quorlen-test | gnome-keyring-daemon --unlock --components=secrets)"
    exec npx tsx tests/pelta-flow/engines.ts'
fi
npx tsx tests/pelta-flow/engines.ts
