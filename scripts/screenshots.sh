#!/usr/bin/env bash
# Takes the README's screenshots from the demo content: runs the built program
# against the reference service on a private X server (Xvfb), drives it with
# xdotool as a user would, and grabs the screen with ffmpeg.
#   bash scripts/screenshots.sh [output folder, default docs/screenshots]
# HARK_APP overrides the program (default <build>/app/harkling).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARK_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshots}
app=${HARK_APP:-$build/app/harkling}
size=1280x860
mkdir -p "$out"
[ -x "$app" ] || { echo "screenshots: build first (bash scripts/build.sh)" >&2; exit 1; }
bash "$root/service/generate.sh" "$build/content" >/dev/null

work=$(mktemp -d /tmp/hark-shots.XXXXXX)
chmod 700 "$work"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/service/hark-service" --content "$build/content" --cert-dir "$work/tls" >"$work/ports" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^https_port=' "$work/ports" && break; sleep 0.05; done
export HARK_API_HOST=127.0.0.1:$(sed -n 's/^http_port=//p' "$work/ports")
export HARK_API_TLS_HOST=127.0.0.1:$(sed -n 's/^https_port=//p' "$work/ports")
export HARK_EXTRA_CA=$work/tls/cert.pem

# A free display number.
display=99
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 ${size}x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=:$display
for _ in $(seq 1 100); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.05; done
unset QT_QPA_PLATFORM

"$app" >"$work/app.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --onlyvisible --name '^Harkling$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshots: the main window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
# No window manager: place the window and give it the focus ourselves.
xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1180 820 windowfocus --sync "$window"
sleep 3

shot() { # name: grabs the whole screen
  ffmpeg -loglevel error -y -f x11grab -video_size $size -i "$DISPLAY" -frames:v 1 "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
# Clicks at a point of the main window (window coordinates).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-1}"; }
key() { xdotool key "$@"; sleep 0.5; }
type_text() { xdotool type --delay 30 "$1"; sleep 0.3; }

# Window coordinates below are for the default pages at 1180 x 820.
# Start page, signed in.
click 1096 47
type_text demo
key Tab
type_text demo
key Return
sleep 2
shot start

# The first article of the first channel, in dictation: playback starts by
# itself; m moves on to dictation, which plays the first sentence.
click 490 155 4
key m
sleep 7
shot dictation

# The desktop strip over the desktop.
key d
sleep 2
shot paragraph
key d

# Back to read mode and to the lists; the channel's video article.
key m
key m
click 67 45 2
click 510 482 6
shot video
click 67 45 2

# Keep the first article for offline listening and open it offline.
click 363 217 8
click 980 191 5
shot offline
