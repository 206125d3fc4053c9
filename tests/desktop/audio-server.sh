# Sourced by desktop flow scripts whose page plays or analyses audio: the web view's audio
# context runs only against an audio server, so a private PulseAudio with a null sink is
# started on a socket of this run's own (flows beside it keep theirs) and ended on exit.
command -v pulseaudio >/dev/null || { echo "pulseaudio is missing: apt-get install -y pulseaudio pulseaudio-utils" >&2; exit 1; }
pulse_dir=$(mktemp -d)
mkdir -p "$pulse_dir/run" "$pulse_dir/state"
HOME="$pulse_dir" PULSE_RUNTIME_PATH="$pulse_dir/run" PULSE_STATE_PATH="$pulse_dir/state" \
  pulseaudio --daemonize=no --exit-idle-time=-1 --use-pid-file=no -n \
  --load="module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=quorlen_test rate=48000" >"$pulse_dir/log" 2>&1 &
pulse_pid=$!
trap 'kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; rm -rf "$pulse_dir"' EXIT
export PULSE_SERVER="unix:$pulse_dir/native"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { cat "$pulse_dir/log" >&2; exit 1; }
