#!/usr/bin/env bash
# Publishing in the real client under Xvfb through WebKitGTK's WebDriver server: a public post
# through the native reservation commands and a private one, both over the desktop chunk road.
# Needs the test-only client build (quorlen_smoke); skipped without it.
exec "$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/strell-publish-flow.ts
