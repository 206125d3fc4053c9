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
./scripts/build.sh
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
run ctest --test-dir build --output-on-failure -j"$(nproc)"
run npm run --silent check
run npx vitest run --project unit
for extra in scripts/test-extra.d/*.sh; do
  [ -e "$extra" ] && run bash "$extra"
done
echo "== done: $([ $status -eq 0 ] && echo 'every suite passed' || echo 'some suites failed')"
exit $status
