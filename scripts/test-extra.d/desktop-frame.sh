#!/usr/bin/env bash
# The real client driven through WebKitGTK's WebDriver server against its own service double:
# sign-in, the frame, a restart that restores the session from the Secret Service, a
# clipboard write that needs a real click, the channel refused to a foreign page.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/frame-flow.ts
