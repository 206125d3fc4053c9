#!/usr/bin/env bash
# Runs one desktop flow: under Xvfb, in a private D-Bus session with an unlocked keyring of
# its own unless one is already running (test-all.sh provides one). The flow gets the test
# client and the build folder as its arguments.
#   tests/desktop/run-flow.sh tests/desktop/<name>-flow.ts
set -euo pipefail
cd "$(dirname "$0")/../.."
flow=${1:?usage: run-flow.sh <flow.ts>}
build_dir="${QUORLEN_BUILD_DIR:-build}"
client="$build_dir/native/app/gtk/quorlen_smoke"
if [ ! -x "$client" ]; then
  echo "$flow skipped: $client is not built" >&2
  exit 0
fi
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing: apt-get install -y webkit2gtk-driver" >&2; exit 1; }
mkdir -p artifacts
# A flow whose client stops answering WebDriver (a web process stuck inside WebKit's media
# player has been seen) fails after QUORLEN_FLOW_SECONDS instead of holding the run for good.
run_flow() {
  timeout --kill-after=20 "${QUORLEN_FLOW_SECONDS:-1200}" \
    xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx "$flow" "$client" "$build_dir"
}
if [ -n "${QUORLEN_TEST_SESSION:-}" ]; then
  run_flow
else
  export -f run_flow
  export flow client build_dir QUORLEN_FLOW_SECONDS
  dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; run_flow'
fi
