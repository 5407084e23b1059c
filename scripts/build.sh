#!/usr/bin/env bash
# Configures and builds into build/ (or $HARK_BUILD_DIR). Prints nothing but errors when up to date.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARK_BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${HARK_CMAKE_ARGS:-}
fi
cmake --build "$build" -j2
