#!/usr/bin/env bash
# Capture and call media in the real client under Xvfb, through WebKitGTK's WebDriver server:
# the web view answers its own page's microphone request (mock devices in the test build),
# has the media pieces a call's bridge to the shell uses, and a join where neither WebKit nor
# the shell runs peer connections ends with its sentence.
set -euo pipefail
cd "$(dirname "$0")/../.."
npx vite build --config tests/desktop/voice-check.config.ts
# The web view's audio context runs only against an audio server: a private PulseAudio with
# a null sink, on a socket of this run's own, so flows beside it keep theirs.
command -v pulseaudio >/dev/null || { echo "pulseaudio is missing: apt-get install -y pulseaudio pulseaudio-utils" >&2; exit 1; }
pulse=$(mktemp -d)
mkdir -p "$pulse/run" "$pulse/state"
HOME="$pulse" PULSE_RUNTIME_PATH="$pulse/run" PULSE_STATE_PATH="$pulse/state" \
  pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no -n \
  --load="module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=quorlen_test rate=48000" >"$pulse/log" 2>&1 &
pulse_pid=$!
trap 'kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; rm -rf "$pulse"' EXIT
export PULSE_SERVER="unix:$pulse/native"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { cat "$pulse/log" >&2; exit 1; }
"$(dirname "$0")/../../tests/desktop/run-flow.sh" tests/desktop/voice-flow.ts
