#!/usr/bin/env bash
# Canvas media in the real client: chunked transfer into the workspace, restart, deletion,
# a failing upload, WebM playback and two downloads.
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/canvas-media-flow.ts
