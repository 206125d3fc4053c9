#!/usr/bin/env bash
# The Strell timeline in the real client under Xvfb through WebKitGTK's WebDriver server: posts
# from the double's feed nodes, the media types the web view plays, a WebM video playing.
set -euo pipefail
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/strell-views-flow.ts
