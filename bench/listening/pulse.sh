# Sourced: starts a private PulseAudio server with a null sink named "test"
# under a fresh runtime folder (HOME and XDG_RUNTIME_DIR point there), and
# stops it on exit. A null sink's clock keeps wall-clock time, unlike mpv's
# own null output, so the player behaves as it does on a sound card; its
# monitor source ("test.monitor") records exactly what was played.
command -v pulseaudio >/dev/null || { echo "needs pulseaudio (scripts/setup.sh)" >&2; exit 1; }
pulse_runtime=$(mktemp -d)
chmod 700 "$pulse_runtime"
export XDG_RUNTIME_DIR="$pulse_runtime"
export HOME="$pulse_runtime" # the server keeps its cookie and state under HOME
pulse_pid=""
pulse_cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    while kill -0 "$pulse_pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -rf "$pulse_runtime"
}
trap pulse_cleanup EXIT

pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=test ${HARK_NULL_SINK_ARGS:-}" --load=module-native-protocol-unix
for _ in $(seq 50); do
  [ -S "$pulse_runtime/pulse/native" ] && break
  sleep 0.1
done
[ -S "$pulse_runtime/pulse/native" ] || { echo "the PulseAudio server did not start" >&2; exit 1; }
pulse_pid=$(cat "$pulse_runtime/pulse/pid")
