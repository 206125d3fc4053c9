#!/usr/bin/env bash
# The Tamsel area in the real client, driven through WebKitGTK's WebDriver server against its
# own service double: a card added and trained, the dictionary search, the activity log
# copied by a real click, the planner's plans and an event deleted after its confirmation.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/tamsel-flow.ts
