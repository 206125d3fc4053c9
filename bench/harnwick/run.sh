#!/usr/bin/env bash
# Builds the view-only bench page and the front end, then runs the administration view's
# rendering benchmark in Debian's Chromium. Figures, not a test: nothing here fails on a time.
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vite build --config bench/harnwick/vite.config.ts --logLevel warn
[ -f frontend/dist/index.html ] || npm run --silent build
npx tsx bench/harnwick/run.ts
