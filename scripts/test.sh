#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${HARK_BUILD_DIR:-$root/build}
if [ -x "$root/service/generate.sh" ]; then
  bash "$root/service/generate.sh"
fi
cd "$build"
ctest --output-on-failure -j2 --timeout 600 "$@"
