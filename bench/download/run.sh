#!/usr/bin/env bash
# Download throughput of HttpManager::downloadFile against curl on loopback,
# both fetching the same file from the reference service in the same run, and
# the benchmark's peak memory at two sizes (it must not grow with the size).
#   bench/download/run.sh [build folder] [sizes in MB...]
# Needs the targets hark-service and bench_download built in that folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(50 200)
runs=3

work=$(mktemp -d /tmp/hark-bench-dl.XXXXXX)
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

content=$build/content
if [ ! -f "$content/catalogue.json" ]; then
  HARK_BUILD_DIR=$build bash "$src/service/generate.sh" "$content"
fi
"$build/service/hark-service" --content "$content" --cert-dir "$content/tls" \
  --http-port 0 --https-port 0 >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q '^http_port=' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^http_port=//p' "$work/service.out")
[ -n "$port" ] || { echo "the service gave no port" >&2; exit 1; }

best() { sort -g | head -1; }
printf '%-8s %12s %12s %8s %14s\n' size_MB curl_MBps ours_MBps ratio ours_peak_MiB
for mb in "${sizes[@]}"; do
  bytes=$((mb * 1000 * 1000))
  url="http://127.0.0.1:$port/files/blob?size=$bytes"
  curl_times=() ours_times=() peak=0
  for _ in $(seq $runs); do
    t=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$url")
    [ "$(stat -c %s "$work/curl.bin")" -eq "$bytes" ] || { echo "curl got a short file" >&2; exit 1; }
    curl_times+=("$t")
    rm -f "$work/curl.bin"
    line=$("$build/bench/bench_download" "$url" "$work/ours.bin")
    [ "$(stat -c %s "$work/ours.bin")" -eq "$bytes" ] || { echo "short download" >&2; exit 1; }
    rm -f "$work/ours.bin"
    ours_times+=("$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")")
    kib=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$line")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  ct=$(printf '%s\n' "${curl_times[@]}" | best)
  ot=$(printf '%s\n' "${ours_times[@]}" | best)
  awk -v mb="$mb" -v ct="$ct" -v ot="$ot" -v peak="$peak" 'BEGIN {
    c = mb / ct; o = mb / ot;
    printf "%-8d %12.1f %12.1f %8.2f %14.1f\n", mb, c, o, o / c, peak / 1024 }'
done
echo "(best of $runs runs each; MB = 10^6 bytes; peak = VmHWM of bench_download)"
