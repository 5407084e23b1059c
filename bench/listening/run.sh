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
# shellcheck source=bench/listening/pulse.sh
source "$root/bench/listening/pulse.sh"

export QT_QPA_PLATFORM=offscreen
for speed in "${speeds[@]}"; do
  # shellcheck disable=SC2086 # extra options, split on purpose
  "$bench" --content "$build/content" --speed "$speed" ${HARK_BENCH_ARGS:-}
done
