#!/usr/bin/env bash
# The real client under a burst of overlapping calls from its page, through WebKitGTK's
# WebDriver, against the service double and against a port that never answers. Needs the
# test-only client build (quorlen_smoke) and WebKitWebDriver; a private D-Bus session with
# an unlocked keyring is started here unless one is already running (test-all.sh provides
# one). QUORLEN_LOAD_CALLS sets the size of the burst (default 10,000).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${QUORLEN_BUILD_DIR:-build}"
client="$build_dir/native/app/gtk/quorlen_smoke"
if [ ! -x "$client" ]; then
  echo "desktop load test skipped: $client is not built" >&2
  exit 0
fi
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing: apt-get install -y webkit2gtk-driver" >&2; exit 1; }
mkdir -p artifacts
run_load() {
  xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx tests/desktop/load-flow.ts "$client" "$build_dir"
}
if [ -n "${QUORLEN_TEST_SESSION:-}" ]; then
  run_load
else
  export -f run_load
  export client build_dir
  dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; run_load'
fi
