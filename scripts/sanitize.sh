#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in its own folder
# (build-asan by default, beside the optimized build that scripts/run.sh and the benchmarks
# use) and runs there: every native unit test and the probe's integration suites (ctest),
# then the desktop load test, bounded. A sanitizer report fails the suite that caused it.
#   scripts/sanitize.sh            build, then run everything
#   scripts/sanitize.sh --build    only build
#   QUORLEN_SANITIZE_LOAD_CALLS=N  the load test's burst (default 2,000; 0 leaves it out)
#   QUORLEN_SANITIZE_JOBS=N        compile jobs (default: the number of cores)
# Not part of scripts/test-all.sh: compiling everything a second time with the sanitizers
# takes longer on two cores than the whole CI run may.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUORLEN_SANITIZE_BUILD_DIR:-build-asan}"
jobs="${QUORLEN_SANITIZE_JOBS:-$(nproc)}"

if [ -z "${QUORLEN_TEST_SESSION:-}" ] && [ "${1:-}" != "--build" ]; then
  export QUORLEN_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

npm run --silent build
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j"$jobs"
[ "${1:-}" = "--build" ] && exit 0

export XDG_DATA_HOME="$(mktemp -d)"
eval "$(printf 'quorlen-test' | gnome-keyring-daemon --unlock --components=secrets)"
export QUORLEN_CERT_DIR="$PWD/$build_dir/certs"
# Leaks are looked for in every program; the suppressions name only other projects'
# libraries (their caches and once-per-process set-up), never a file of this one.
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/leaks.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/sanitizers/undefined.supp"
mkdir -p artifacts
status=0
run() {
  echo "== $*"
  "$@" || status=1
}
run ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 1800
calls="${QUORLEN_SANITIZE_LOAD_CALLS:-2000}"
if [ "$calls" != 0 ]; then
  # WebKit's processes and GTK keep their caches until exit; leaks are not looked for in the
  # window's process, every other report still ends it. Freed memory goes back at once
  # (no quarantine, released to the system), so the resident-size check holds here too.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=500" \
    QUORLEN_BUILD_DIR="$build_dir" QUORLEN_LOAD_CALLS="$calls" run bash scripts/test-extra.d/desktop-load.sh
fi
echo "== sanitizers: $([ $status -eq 0 ] && echo 'every suite passed' || echo 'some suites failed')"
exit $status
