#!/usr/bin/env bash
# The knowledge editor's library in Debian's Chromium: browser mode against the service
# double serving the built front end; the page's own parser and database; and, when the
# command probe is built, desktop mode with every command going to the probe (inside a
# private D-Bus session with an unlocked keyring unless test-all.sh provides one).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x /usr/bin/chromium ] || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
[ -f frontend/dist/index.html ] || npm run --silent build
mkdir -p artifacts
npx tsx tests/e2e/fennick-browser-flow.ts
npx tsx tests/e2e/fennick-page-units.ts
probe="${QUORLEN_PROBE:-build/native/app/probe/quorlen_probe}"
if [ ! -x "$probe" ]; then
  echo "fennick desktop-mode flow skipped: $probe is not built" >&2
  exit 0
fi
export FENNICK_PROBE="$probe"
if [ -n "${QUORLEN_TEST_SESSION:-}" ]; then
  npx tsx tests/e2e/fennick-desktop-mode.ts "$FENNICK_PROBE"
else
  dbus-run-session -- bash -c 'export XDG_DATA_HOME=$(mktemp -d); eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"; npx tsx tests/e2e/fennick-desktop-mode.ts "$FENNICK_PROBE"'
fi
