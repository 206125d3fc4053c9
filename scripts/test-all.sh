#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: native unit tests,
# command integration tests through the probe and the service double, front-end unit
# tests and type checks, browser end-to-end tests, the desktop tests under Xvfb, and
# bounded fuzzing. The credential-store tests need a Secret Service, so everything runs
# inside a private D-Bus session with an unlocked keyring of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QUORLEN_TEST_SESSION:-}" ]; then
  ./scripts/install-deps.sh
  export QUORLEN_TEST_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
# The tests' build leaves out debug information and optimises less: on two cores that takes
# about half the compile time of the build the run command makes, and every test still runs
# against the same code.
QUORLEN_OPT_FLAGS="${QUORLEN_OPT_FLAGS:--O1 -DNDEBUG}" ./scripts/build.sh
# A keyring of its own, unlocked, in this private session.
export XDG_DATA_HOME="$(mktemp -d)"
eval "$(printf 'quorlen-test' | gnome-keyring-daemon --unlock --components=secrets)"

export QUORLEN_CERT_DIR="$PWD/build/certs"
mkdir -p artifacts
status=0
run() {
  echo "== $*"
  "$@" || status=1
}
# The fuzz targets' build (clang with sanitizers, every library again) is the longest single
# step on two cores, while the flows below leave the processor idle for much of their time: it
# runs beside them at the lowest priority, and the bounded fuzzing itself comes last.
QUORLEN_FUZZ_BUILD_ONLY=1 nice -n 19 native/fuzz/run.sh >artifacts/fuzz-build.log 2>&1 &
fuzz_build=$!
run ctest --test-dir build --output-on-failure -j"$(nproc)"
run npm run --silent check
run npx vitest run --project unit
for extra in scripts/test-extra.d/*.sh; do
  [ "$(basename "$extra")" = fuzz.sh ] && continue
  [ -e "$extra" ] && run bash "$extra"
done
if wait "$fuzz_build"; then
  run bash scripts/test-extra.d/fuzz.sh
else
  echo "== the fuzz targets did not build:"; tail -40 artifacts/fuzz-build.log; status=1
fi
echo "== done: $([ $status -eq 0 ] && echo 'every suite passed' || echo 'some suites failed')"
exit $status
