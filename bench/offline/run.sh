#!/usr/bin/env bash
# The offline store's benchmarks, in one run:
#   bench/offline/run.sh [build folder]
# Needs bench_cipher, bench_extract, bench_parallel_downloads and hark-service
# built in that folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$(mktemp -d /tmp/hark-bench-offline.XXXXXX)
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run HOME=$work/home QT_QPA_PLATFORM=offscreen TMPDIR=$work
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

echo "== cipher against bare qCompress/qUncompress (level 9)"
"$build/bench/bench_cipher" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== extraction of a 50 MB password archive against unzip -P"
"$build/bench/bench_extract" --benchmark_counters_tabular=true --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== 20 articles downloaded in parallel from the reference service"
HARK_BUILD_DIR=$build HARK_SOURCE_DIR=$src "$build/bench/bench_parallel_downloads"
