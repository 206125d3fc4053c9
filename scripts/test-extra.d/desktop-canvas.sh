#!/usr/bin/env bash
# The canvas in the real client, driven through WebKitGTK's WebDriver server against its own
# service double: a panel, a card and a text block made with real input, then the workspace's
# canvas document and object file on disk.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/canvas-flow.ts
