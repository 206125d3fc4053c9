#!/usr/bin/env bash
# The settings page in the real client, driven through WebKitGTK's WebDriver server against
# its own service double: the user-name change, the seed copied by a real click, Log out.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/sollery-flow.ts
