#!/usr/bin/env bash
# The knowledge editor's library in the real client, driven through WebKitGTK's WebDriver
# server against its own service double: the desktop texts, the create-workspace dialog with
# real keys, a native sentence in the dialog and a workspace under Documents/Quorlen.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/fennick-flow.ts
