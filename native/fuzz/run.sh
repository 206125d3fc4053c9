#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time, two at a time
# (default 30 s each, the CI setting). For a long run give more seconds and, with
# QUORLEN_FUZZ_WORKERS, more processes per target:
#   native/fuzz/run.sh [seconds-per-target] [target...]
#   QUORLEN_FUZZ_WORKERS=2 native/fuzz/run.sh 3600 cbor_reader
# QUORLEN_FUZZ_BUILD_ONLY=1 builds the targets and runs none.
# An input that makes a target fail is kept as a regression input (the knowledge-object
# targets' in native/workspace/fuzz/regressions/, where a unit test replays them; the
# others' in native/fuzz/regressions/<target>/), and the script exits non-zero. Each run
# replays the kept inputs first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-30}"
shift || true
build="${QUORLEN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${QUORLEN_FUZZ_JOBS:-3}"
# Allocation stacks are kept eight frames deep: the readers recurse, and the sanitizer keeps
# every distinct stack it has seen, so full-depth stacks grow a long run by gigabytes.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=8}"
parallel="${QUORLEN_FUZZ_PARALLEL:-2}"
workers="${QUORLEN_FUZZ_WORKERS:-1}"
workspace_targets=(object_reader cbor_reader)
other_targets=(argument_text service_reply workspace_documents file_names chunk_headers request_paths)
if [ "$#" -gt 0 ]; then targets=("$@"); else targets=("${workspace_targets[@]}" "${other_targets[@]}"); fi

cc="$(command -v clang-16 || command -v clang)"
cxx="$(command -v clang++-16 || command -v clang++)"
# libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full;
# clang 16 implements what it needs but still reports the earlier value. Every library is
# built with coverage instrumentation, so the targets that link them see their branches.
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_FUZZ=ON -DQUORLEN_BUILD_TESTS=OFF -DQUORLEN_BUILD_SHELL=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined -fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
make -C "$build" -j"$jobs" "${targets[@]/#/fuzz_}" >/dev/null
# The test run builds the targets early, beside the other suites, and fuzzes at the end.
[ "${QUORLEN_FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

run_one() {
  local target=$1 binary seeds kept prefix=""
  if [[ " ${workspace_targets[*]} " == *" $target "* ]]; then
    binary="$build/native/workspace/fuzz_$target"
    seeds="$root/native/workspace/fuzz/seeds/${target%_reader}"
    kept="$root/native/workspace/fuzz/regressions"
    prefix="$target-"
  else
    binary="$build/native/fuzz/fuzz_$target"
    seeds="$here/seeds/$target"
    kept="$here/regressions/$target"
  fi
  local corpus="$build/fuzz-corpus/$target" artifacts="$build/fuzz-artifacts/$target/"
  local log="$build/fuzz-$target.log" status=0 input
  mkdir -p "$corpus" "$artifacts" "$kept"
  # Kept inputs first: a fault that came back fails the run before any new fuzzing.
  local replays=()
  for input in "$kept/$prefix"*; do
    [ -f "$input" ] && [ "$(basename "$input")" != README ] && replays+=("$input")
  done
  if [ "${#replays[@]}" -gt 0 ] && ! "$binary" "${replays[@]}" >"$log.replay" 2>&1; then
    echo "fuzz_$target: a kept regression input fails again"
    tail -20 "$log.replay"
    return 1
  fi
  local parallel_flags=()
  [ "$workers" -gt 1 ] && parallel_flags=(-workers="$workers" -jobs="$workers")
  if ! (cd "$build" && "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      "${parallel_flags[@]}" -artifact_prefix="$artifacts" -print_final_stats=1 \
      "$corpus" "$seeds" >"$log" 2>&1); then
    status=1
    tail -40 "$log"
  fi
  echo "fuzz_$target (${seconds}s):" \
    $(grep -hE '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tr '\n' ' ')
  for input in "$artifacts"*; do
    [ -f "$input" ] || continue
    cp "$input" "$kept/$prefix$(basename "$input")"
    echo "fuzz_$target: kept $(basename "$input") as a regression input"
    status=1
  done
  return $status
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" & pids+=($!)
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
