#!/usr/bin/env bash
# A new user's first hour in the real client (and a second user in Chromium), against the
# double started as the run command starts it.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/first-hour-flow.ts
