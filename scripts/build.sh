#!/usr/bin/env bash
# Builds the front end (the assets the executable embeds), then the native side.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUORLEN_BUILD_DIR:-build}"
# The optimisation flags go in on every configure, so a build for the tests (QUORLEN_OPT_FLAGS)
# and a build to run never inherit each other's from the cache.
opt_flags="${QUORLEN_OPT_FLAGS:--O2 -g -DNDEBUG}"
npm run --silent build
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${QUORLEN_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt_flags" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
