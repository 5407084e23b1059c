#!/usr/bin/env bash
# Sets up, builds and runs the program against the local reference service:
# generates the French demo content when missing, starts the service on free
# ports of 127.0.0.1, points the program at it and stops it when the program ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${HARK_BUILD_DIR:-$root/build}
bash "$root/service/generate.sh" "$build/content"

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/hark-run.XXXXXX)
fi

ports=$(mktemp /tmp/hark-service.XXXXXX)
"$build/service/hark-service" --content "$build/content" >"$ports" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -f "$ports"' EXIT
for _ in $(seq 1 100); do
  grep -q '^https_port=' "$ports" && break
  kill -0 "$service_pid" 2>/dev/null || { echo "demo: the reference service did not start" >&2; exit 1; }
  sleep 0.05
done
http_port=$(sed -n 's/^http_port=//p' "$ports")
https_port=$(sed -n 's/^https_port=//p' "$ports")
[ -n "$http_port" ] && [ -n "$https_port" ] || { echo "demo: no ports from the service" >&2; exit 1; }
export HARK_API_HOST=127.0.0.1:$http_port
export HARK_API_TLS_HOST=127.0.0.1:$https_port
export HARK_EXTRA_CA=$build/content/tls/cert.pem
echo "demo: service on http://$HARK_API_HOST and https://$HARK_API_TLS_HOST (user demo / demo)"

# Not exec: the trap stops the service when the program ends.
status=0
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/app/harkling" "$@" || status=$?
else
  "$build/app/harkling" "$@" || status=$?
fi
exit $status
