#!/usr/bin/env bash
# The Wordgarth learning area in the real client, driven through WebKitGTK's WebDriver server
# against its own service double: a reward through the grade command, the record across a
# restart, and the golden sequence of learning pulses equal in WebKit's engine and Node's.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/wordgarth-flow.ts
