#!/usr/bin/env bash
# Bounded fuzzing of every reader of outside bytes (30 s per target, two at a time).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec native/fuzz/run.sh "${QUORLEN_FUZZ_SECONDS:-30}"
