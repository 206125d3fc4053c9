#!/usr/bin/env bash
# The real client under Xvfb, driven through WebKitGTK's WebDriver server against its own
# service double: sign-in, the frame, a restart that restores the session from the Secret
# Service. Needs the test-only client build (quorlen_smoke); a private D-Bus session with
# an unlocked keyring is started here unless one is already running (test-all.sh provides
# one).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${QUORLEN_BUILD_DIR:-build}"
client="$build_dir/native/app/gtk/quorlen_smoke"
if [ ! -x "$client" ]; then
  echo "desktop frame flow skipped: $client is not built" >&2
  exit 0
fi
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing: apt-get install -y webkit2gtk-driver" >&2; exit 1; }
mkdir -p artifacts
run_flow() {
  xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx tests/desktop/frame-flow.ts "$client" "$build_dir"
}
if [ -n "${QUORLEN_TEST_SESSION:-}" ]; then
  run_flow
else
  export -f run_flow
  export client build_dir
  dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; run_flow'
fi
