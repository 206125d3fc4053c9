#!/usr/bin/env bash
# The storage-node road in the real client under Xvfb, through WebKitGTK's WebDriver server:
# access through the channel, a CORS fetch and a progress PATCH from the page to a node host
# of the double, and an 8 MiB storage-move body sent by the native side. Needs the test-only
# client build (quorlen_smoke) and a D-Bus session with an unlocked keyring (started here
# unless test-all.sh provides one).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${QUORLEN_BUILD_DIR:-build}"
client="$build_dir/native/app/gtk/quorlen_smoke"
if [ ! -x "$client" ]; then
  echo "desktop node flow skipped: $client is not built" >&2
  exit 0
fi
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver is missing: apt-get install -y webkit2gtk-driver" >&2; exit 1; }
mkdir -p artifacts
npx vite build --config tests/desktop/node-client.config.ts
run_flow() {
  xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx tests/desktop/node-flow.ts "$client" "$build_dir"
}
if [ -n "${QUORLEN_TEST_SESSION:-}" ]; then
  run_flow
else
  export -f run_flow
  export client build_dir
  dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; run_flow'
fi
