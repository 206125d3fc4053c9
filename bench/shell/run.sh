#!/bin/bash
# Shell benchmark on its own virtual display and session bus.
#   bench/shell/run.sh <build folder> [invokes]
# Needs the targets quorlen_smoke and shell_bench_bare built in that folder.
set -euo pipefail
build=${1:?usage: run.sh <build folder> [invokes]}
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$here/run.py" "$build/native/app/gtk/quorlen_smoke" \
  "$build/bench/shell/shell_bench_bare" "${2:-2000}"
