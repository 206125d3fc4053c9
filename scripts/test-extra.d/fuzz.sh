#!/usr/bin/env bash
# Bounded fuzzing of the knowledge-object and CBOR readers (60 s each).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec native/workspace/fuzz/run.sh "${QUORLEN_FUZZ_SECONDS:-60}"
