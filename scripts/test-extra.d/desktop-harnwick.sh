#!/usr/bin/env bash
# The administration area in the real client, driven through WebKitGTK's WebDriver server
# against its own service double: the six commands, a forced refresh, the user actions.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/harnwick-flow.ts
