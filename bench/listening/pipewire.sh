# Sourced: starts a private PipeWire server and its session manager with a
# null sink named "test" under a fresh runtime folder (HOME and
# XDG_RUNTIME_DIR point there), and stops them on exit. Needs a D-Bus session
# (run under dbus-run-session). The sink keeps wall-clock time and never takes
# back what it has rendered, so "record_sink FILE &" (it becomes the
# recorder) records what a speaker would have played.
for tool in pipewire wireplumber pw-cli pw-record; do
  command -v $tool >/dev/null || { echo "needs $tool (bash scripts/setup.sh --bench)" >&2; exit 1; }
done
sound_runtime=$(mktemp -d)
chmod 700 "$sound_runtime"
export XDG_RUNTIME_DIR="$sound_runtime"
export HOME="$sound_runtime"
sound_pids=()
sound_cleanup() {
  for pid in "${sound_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${sound_pids[@]}" 2>/dev/null || true
  rm -rf "$sound_runtime"
}
trap sound_cleanup EXIT

pipewire >"$sound_runtime/pipewire.log" 2>&1 &
sound_pids+=($!)
for _ in $(seq 50); do
  [ -S "$sound_runtime/pipewire-0" ] && break
  sleep 0.1
done
[ -S "$sound_runtime/pipewire-0" ] || { echo "the PipeWire server did not start" >&2; exit 1; }
wireplumber >"$sound_runtime/wireplumber.log" 2>&1 &
sound_pids+=($!)
sleep 1
pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=test
  node.description=test media.class=Audio/Sink object.linger=true
  audio.position=[FL FR] }' >/dev/null
for _ in $(seq 50); do
  pw-cli ls Node 2>/dev/null | grep -q 'node.name = "test"' && break
  sleep 0.1
done

record_sink() {
  exec pw-record --target test -P '{ stream.capture.sink=true }' --rate 44100 --channels 1 \
    --format s16 "$1"
}
