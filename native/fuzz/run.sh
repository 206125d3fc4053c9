#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang and runs each for a bounded time (default 60 s).
# An input that makes a target fail is copied into native/workspace/fuzz/regressions/, where
# a unit test replays it from then on, and the script exits non-zero.
#
#   native/workspace/fuzz/run.sh [seconds-per-target]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
build="${QUORLEN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${QUORLEN_FUZZ_JOBS:-4}"

cc="$(command -v clang-16 || command -v clang)"
cxx="$(command -v clang++-16 || command -v clang++)"
# libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full;
# clang 16 implements what it needs but still reports the earlier value.
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_FUZZ=ON -DQUORLEN_BUILD_TESTS=OFF -DQUORLEN_BUILD_SHELL=OFF \
  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined" >/dev/null
make -C "$build" -j"$jobs" fuzz_object_reader fuzz_cbor_reader >/dev/null

status=0
for target in object_reader cbor_reader; do
  seeds="$here/seeds/${target%_reader}"
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz_$target: ${seconds}s"
  if ! "$build/native/workspace/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" "$seeds" 2>"$build/fuzz-$target.log"; then
    status=1
    tail -40 "$build/fuzz-$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/fuzz-$target.log" || true
  for crash in "$artifacts"*; do
    [ -f "$crash" ] || continue
    cp "$crash" "$here/regressions/${target}-$(basename "$crash")"
    echo "kept $(basename "$crash") as a regression input"
    status=1
  done
done
exit $status
