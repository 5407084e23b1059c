# Sourced: starts a private PulseAudio server with a null sink named "test"
# under a fresh runtime folder (HOME and XDG_RUNTIME_DIR point there), and
# stops it on exit. A null sink's clock keeps wall-clock time, unlike mpv's
# own null output, so the player behaves as it does on a sound card.
# "record_sink FILE &" records the sink's monitor (it becomes the recorder):
# what the sink rendered, which runs ahead of its clock. PulseAudio may take
# such audio back from a stream that pauses, but not from the recording, so a
# recording can hold sound that a speaker would not have played.
command -v pulseaudio >/dev/null || { echo "needs pulseaudio (bash scripts/setup.sh --bench)" >&2; exit 1; }
sound_runtime=$(mktemp -d)
chmod 700 "$sound_runtime"
export XDG_RUNTIME_DIR="$sound_runtime"
export HOME="$sound_runtime" # the server keeps its cookie and state under HOME
pulse_pid=""
sound_cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    while kill -0 "$pulse_pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -rf "$sound_runtime"
}
trap sound_cleanup EXIT

pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=test ${HARK_NULL_SINK_ARGS:-}" --load=module-native-protocol-unix
for _ in $(seq 50); do
  [ -S "$sound_runtime/pulse/native" ] && break
  sleep 0.1
done
[ -S "$sound_runtime/pulse/native" ] || { echo "the PulseAudio server did not start" >&2; exit 1; }
pulse_pid=$(cat "$sound_runtime/pulse/pid")

record_sink() {
  exec parec --device=test.monitor --format=s16le --rate=44100 --channels=1 --file-format=wav "$1"
}
