#!/usr/bin/env bash
# Configures and builds into build/ (or $HARK_BUILD_DIR). Prints nothing but errors when up to date.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARK_BUILD_DIR:-$root/build}
# Configures on the first build, and again whenever options are given.
if [ ! -f "$build/CMakeCache.txt" ] || [ -n "${HARK_CMAKE_ARGS:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${HARK_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j2
