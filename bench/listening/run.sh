#!/usr/bin/env bash
# Sentence-boundary lateness of both designs at 0.75x, 1.0x and 1.5x, played
# through a private PulseAudio server with a null sink: its clock runs at
# wall-clock speed, unlike mpv's own null output, so the player behaves as it
# does on a sound card.
# Usage: bash bench/listening/run.sh [build-dir] [speeds...]
# HARK_BENCH_ARGS adds options of bench_listening (--only precise, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
speeds=("$@")
[ ${#speeds[@]} -gt 0 ] || speeds=(0.75 1.0 1.5)

bench="$build/testapp/bench_listening"
[ -x "$bench" ] || { echo "no $bench: run scripts/build.sh" >&2; exit 1; }
[ -f "$build/content/catalogue.json" ] ||
  cmake --build "$build" --target hark_service_content >/dev/null
command -v pulseaudio >/dev/null || { echo "needs pulseaudio (scripts/setup.sh)" >&2; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export HOME="$runtime" # the server keeps its cookie and state under HOME
pulse_pid=""
cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    while kill -0 "$pulse_pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=test" --load=module-native-protocol-unix
for _ in $(seq 50); do
  [ -S "$runtime/pulse/native" ] && break
  sleep 0.1
done
[ -S "$runtime/pulse/native" ] || { echo "the PulseAudio server did not start" >&2; exit 1; }
pulse_pid=$(cat "$runtime/pulse/pid")

export QT_QPA_PLATFORM=offscreen
for speed in "${speeds[@]}"; do
  # shellcheck disable=SC2086 # extra options, split on purpose
  "$bench" --content "$build/content" --speed "$speed" ${HARK_BENCH_ARGS:-}
done
