#!/usr/bin/env bash
# Generates the reference service's content folder from service/articles.json:
#   bash service/generate.sh [outdir]   (default ${HARK_BUILD_DIR:-<repo>/build}/content)
# Skips the work when the source and the generator are unchanged (.stamp holds
# their hash). Concurrent runs for one folder wait for each other.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-${HARK_BUILD_DIR:-$root/build}/content}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

for tool in espeak-ng lame ffmpeg zip; do
  command -v "$tool" >/dev/null || { echo "generate.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
py=/usr/bin/python3
[ -x "$py" ] || py=python3

hash=$(cat "$here/articles.json" "$here/generate.sh" "$here/gen_content.py" | sha256sum | cut -d' ' -f1)
exec 9>"$out.lock"
flock 9
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$hash" ]; then
  echo "content up to date: $out"
  exit 0
fi
start=$(date +%s.%N)
"$py" "$here/gen_content.py" --source "$here/articles.json" --out "$out" --stamp "$hash" \
  --jobs "$(nproc 2>/dev/null || echo 2)"
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v o="$out" 'BEGIN { printf "content generated in %.1f s: %s\n", b - a, o }'
