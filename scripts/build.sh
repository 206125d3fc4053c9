#!/usr/bin/env bash
# Builds the front end (the assets the executable embeds), then the native side.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUORLEN_BUILD_DIR:-build}"
npm run --silent build
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${QUORLEN_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
