#!/bin/bash
# Chunked writes through the shell beside dd, on a virtual display with a session bus and an
# unlocked keyring of their own (the page signs in against the service double first).
#   bench/shell/chunks.sh <build folder> [rounds]   (QUORLEN_BENCH_BEFORE, _ROADS, _CHUNK_MIB, _OVERLAP: see chunks.ts)
# QUORLEN_BENCH_DIR picks the folder (and so the disk) written to; the default is /tmp.
set -euo pipefail
build=${1:?usage: chunks.sh <build folder> [rounds]}
here=$(cd "$(dirname "$0")" && pwd)
export QUORLEN_CHUNKS_ARGS="$here/chunks.ts $build/native/app/gtk/quorlen_smoke $build ${2:-3}"
exec dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx $QUORLEN_CHUNKS_ARGS'
