#!/usr/bin/env bash
# One learner's journey through the real program, driven with xdotool on an X
# server against the reference service: sign in, open a channel and an audio
# article, play until the highlight reaches sentence 2, turn the volume down,
# dictation of sentence 1 (heard the set number of times), download the
# article with its progress, open it offline and play it there, export its
# audio, delete it, restart, and find the user signed in (with the service
# too) and the volume kept.
# What the page shows is read as text through the clipboard (drag, copy).
# Needs DISPLAY (run through isolated.sh --xvfb), xdotool, xclip, curl.
set -u
build=${HARK_BUILD_DIR:?run through CTest}
app=${HARK_APP:-$build/app/harkling}
tmp=$(mktemp -d "${HARK_TEST_TMP:-/tmp}/journey.XXXXXX")
data=${XDG_DATA_HOME:-$HOME/.local/share}/harkling/Lumenpath/hark_fr
pids=()
app_pid=""

say() { echo "journey: $*"; }
fail() {
  echo "journey: FAILED: $*" >&2
  local shot=${TMPDIR:-/tmp}/hark-journey-failure.png
  ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$shot" 2>/dev/null &&
    echo "journey: screen at the failure: $shot" >&2
  [ -f "$tmp/text" ] && { echo "--- page text:" >&2; cat "$tmp/text" >&2; }
  [ -f "$tmp/app.log" ] && { echo "--- program output:" >&2; tail -20 "$tmp/app.log" >&2; }
  trap - EXIT
  stop_all
  exit 1
}
stop_all() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap 'stop_all; rm -rf "$tmp"' EXIT

for tool in xdotool xclip curl; do
  command -v $tool >/dev/null || { echo "journey: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$app" ] || { echo "journey: no program at $app" >&2; exit 1; }

# ---- the service ----
bash "$HARK_SOURCE_DIR/service/generate.sh" "$build/content" >/dev/null || fail "content generation"
"$build/service/hark-service" --content "$build/content" --cert-dir "$tmp/tls" >"$tmp/ports" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^https_port=' "$tmp/ports" && break; sleep 0.05; done
http_port=$(sed -n 's/^http_port=//p' "$tmp/ports")
[ -n "$http_port" ] || fail "the service did not start"
base=http://127.0.0.1:$http_port
export HARK_API_HOST=127.0.0.1:$http_port
export HARK_API_TLS_HOST=127.0.0.1:$(sed -n 's/^https_port=//p' "$tmp/ports")
export HARK_EXTRA_CA=$tmp/tls/cert.pem

# Did the service answer method path with status?
served() {
  curl -s "$base/__control/requests" | python3 -c '
import json, sys
method, path, status = sys.argv[1:4]
log = json.load(sys.stdin)
log = log.get("requests", log) if isinstance(log, dict) else log
sys.exit(0 if any(r.get("method") == method and r.get("path") == path and str(r.get("status")) == status
                  for r in log) else 1)' "$@"
}

# ---- the program ----
window=""
start_app() {
  "$app" >>"$tmp/app.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Harkling$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "the main window did not appear"
  # No window manager here: place the window and give it the focus ourselves.
  xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1180 820 windowfocus --sync "$window"
  sleep 1
}
stop_app() {
  kill -TERM "$app_pid"
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on SIGTERM"
  app_pid=""
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-0.7}"; }
key() { xdotool key "$@"; sleep 0.4; }

# The page's visible text, as a user would take it: leave any field, drag
# over the page from its top-left to its bottom-right, Edit > Copy (Ctrl+C).
page_text() {
  xclip -selection clipboard -i </dev/null
  xdotool key Escape
  xdotool mousemove --window "$window" 2 24 mousedown 1 mousemove --window "$window" 600 400 \
    mousemove --window "$window" 1176 815 mouseup 1
  xdotool key ctrl+c
  sleep 0.3
  xclip -o -selection clipboard 2>/dev/null >"$tmp/text"
}
# Waits until the page shows text matching the pattern (grep -E).
wait_text() {
  local pattern=$1 limit=${2:-20}
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    page_text
    grep -Eq -- "$pattern" "$tmp/text" && return 0
    sleep 0.3
  done
  return 1
}

start_app
wait_text 'Vie quotidienne' 30 || fail "the start page shows no channels"
say "start page with its channels"

# ---- sign in ----
click 1096 47
xdotool type --delay 40 demo
key Tab
xdotool type --delay 40 demo
key Return
wait_text 'Camille' 15 || fail "the signed-in user is not shown"
grep -q 'Se déconnecter' "$tmp/text" || fail "no sign-out button"
served POST /api/login 200 || fail "the service saw no successful sign-in"
say "signed in as Camille"

# ---- a channel and an audio article ----
click 150 262 2
wait_text 'Prendre le train' 15 || fail "the channel's articles are not shown"
served GET /api/catalogue/channels/ch-voyages 200 || fail "the channel was not asked for"
click 480 155 2
wait_text 'Phrase 2 / 7' 30 || fail "the highlight did not reach sentence 2"
say "playing; the highlight reached sentence 2"
key Down
key Down
wait_text '80 %' 5 || fail "the volume did not go down to 80 %"

# ---- dictation of sentence 1, heard three times (the default setting) ----
key m
key Left
wait_text 'Dictée — phrase 1 / 7' 10 || fail "dictation did not go to sentence 1"
heard=""
end=$((SECONDS + 40))
while [ $SECONDS -lt $end ]; do
  page_text
  grep -q 'écoute 1 terminée' "$tmp/text" && [[ $heard != *1* ]] && heard+=1
  grep -q 'écoute 2 terminée' "$tmp/text" && [[ $heard != *2* ]] && heard+=2
  if [ "$heard" = 12 ] && grep -q "à vous d'écrire" "$tmp/text" && grep -q 'Dictée — phrase 1 / 7' "$tmp/text"; then
    heard+=done
    break
  fi
  sleep 0.3
done
[ "$heard" = 12done ] || fail "sentence 1 was not heard three times and then waited for (saw: $heard)"
say "dictation: sentence 1 heard three times, then waits"

# ---- download with progress ----
key m
key m
click 67 45 2
# The sentence data comes slowly, so the progress can be seen.
curl -s "$base/__control/fault?path=/api/v4/hark/sentence/*&kind=delay&ms=3000&times=1" >/dev/null
click 363 217 0.3
wait_text 'En cours' 10 || fail "no download progress shown"
wait_text '✓ hors ligne' 40 || fail "the download did not complete"
[ -s "$data/art-train.rar" ] || fail "no stored medium in $data"
say "downloaded, progress shown to completion"

# ---- offline ----
click "${HARK_OFFLINE_X:-980}" "${HARK_OFFLINE_Y:-191}" 3
wait_text 'Exporter le média' 15 || fail "the offline page did not open"
wait_text 'Phrase 2 / 7' 30 || fail "the offline page did not play"
say "offline page plays the stored article"

click "${HARK_EXPORT_X:-976}" "${HARK_EXPORT_Y:-47}" 2
dialog=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -v "^$window$" | tail -1)
xdotool key ctrl+a
xdotool type --delay 10 "$tmp/exported.mp3"
xdotool key Return
for _ in $(seq 1 50); do [ -s "$tmp/exported.mp3" ] && break; sleep 0.2; done
cmp -s "$tmp/exported.mp3" "$data/art-train.rar" || fail "the exported audio is not the stored medium"
say "audio exported"

click "${HARK_DELETE_X:-1094}" "${HARK_DELETE_Y:-47}" 1.5
xdotool key Return
wait_text 'Vie quotidienne' 15 || fail "deleting did not go back online"
[ -e "$data/art-train.rar" ] && fail "the stored medium is still there after deletion"
say "deleted"

# ---- restart ----
stop_app
curl -s "$base/__control/requests?clear=1" >/dev/null
start_app
wait_text 'Camille' 30 || fail "the user is not signed in after a restart"
# The kept user is signed in with the service again (the cookies died with the program).
for _ in $(seq 1 50); do served POST /api/session 200 && break; sleep 0.2; done
served POST /api/session 200 || fail "the service did not sign the kept user in again"
click 480 155 2
wait_text '80 %' 15 || fail "the volume was not kept across the restart"
say "after a restart: still signed in, volume kept"
say "passed"
