#!/usr/bin/env bash
# Listens to a dictation in the running program: starts the reference service
# and the program on a private X server and a private PulseAudio null sink,
# opens "Prendre le train" as a learner would (xdotool), switches to
# dictation and lets each sentence be heard the set number of times, going on
# with the → key, while everything played is recorded from the sink's
# monitor. hear_dictation.py then compares each hearing with the article's
# own speech: a hearing must hold its whole sentence and nothing of the next.
# The sound server is PipeWire (Debian 12's desktop default, and the player's
# first choice) unless HARK_SOUND=pulse.
# Usage: bash bench/listening/hear_dictation.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sound=${HARK_SOUND:-pipewire}
if [ "$sound" = pipewire ] && [ -z "${HARK_IN_DBUS:-}" ]; then
  command -v dbus-run-session >/dev/null ||
    { echo "needs dbus-run-session (bash scripts/setup.sh --bench)" >&2; exit 1; }
  # The session manager needs a D-Bus session of its own.
  HARK_IN_DBUS=1 exec dbus-run-session -- bash "$0" "$build"
fi
app="$build/app/harkling"
[ -x "$app" ] || { echo "no $app: run scripts/build.sh" >&2; exit 1; }
for tool in Xvfb xdotool python3; do
  command -v $tool >/dev/null || { echo "needs $tool (bash scripts/setup.sh --bench)" >&2; exit 1; }
done
bash "$root/service/generate.sh" "$build/content" >/dev/null

# shellcheck disable=SC1090 # pulse.sh or pipewire.sh
source "$root/bench/listening/$sound.sh"
work="$XDG_RUNTIME_DIR/work"
mkdir -p "$work"
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  sound_cleanup
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

"$build/service/hark-service" --content "$build/content" --cert-dir "$work/tls" >"$work/ports" &
pids+=($!)
for _ in $(seq 200); do grep -q '^https_port=' "$work/ports" && break; sleep 0.05; done
export HARK_API_HOST=127.0.0.1:$(sed -n 's/^http_port=//p' "$work/ports")
export HARK_API_TLS_HOST=127.0.0.1:$(sed -n 's/^https_port=//p' "$work/ports")
export HARK_EXTRA_CA=$work/tls/cert.pem

"$app" >"$work/app.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Harkling$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the main window did not appear" >&2; exit 1; }
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1180 820 windowfocus --sync "$window"
sleep 4 # the channels load
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "$3"; }
click 150 262 2 # the "Voyages" channel
click 480 155 2 # its first article, "Prendre le train"

# How long each sentence takes to be heard: its span, the set number of
# times (3 by default), with the dictation gap (1.5 s by default) between.
repeats=3
mapfile -t waits < <(python3 - "$build/content/catalogue.json" "$repeats" <<'PY'
import json, sys
catalogue, repeats = json.load(open(sys.argv[1])), int(sys.argv[2])
a = next(a for a in catalogue["articles"] if a["uuid"] == "art-train")
s = [x["start"] for x in a["sentences"]]
for k in range(len(s) - 1):
    print("%.1f" % (repeats * (s[k + 1] - s[k]) / 1000 + (repeats - 1) * 1.5 + 2.5))
PY
)

xdotool key m # dictation
sleep 1
xdotool key space # pause, so the recording starts in silence
sleep 1
record_sink "$work/heard.wav" &
recorder=$!
pids+=($recorder)
sleep 0.5
xdotool key Left # sentence 1 from its start
for k in "${!waits[@]}"; do
  echo "sentence $((k + 1)): ${waits[$k]} s"
  sleep "${waits[$k]}"
  [ "$k" -lt $((${#waits[@]} - 1)) ] && xdotool key Right
done
kill -TERM "$recorder"
wait "$recorder" 2>/dev/null || true

ffmpeg -loglevel error -y -i "$build/content/media/art-train.mp3" -ac 1 -ar 44100 "$work/source.wav"
[ -n "${HARK_KEEP_RECORDING:-}" ] && cp "$work/heard.wav" "$work/source.wav" "$HARK_KEEP_RECORDING/"
python3 "$root/bench/listening/hear_dictation.py" "$work/heard.wav" "$work/source.wav" \
  "$build/content/catalogue.json" art-train "$repeats" ${#waits[@]}
