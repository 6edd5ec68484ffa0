#!/bin/sh
# Runs each import benchmark in its own process, so that every peak memory figure is its own.
# Usage: bench/menu/run_import.sh [build folder]
set -e
build=${1:-build}
bin=$(find "$build" -name bench_import -type f | head -n 1)
for name in BM_ReadJsonFile50MB BM_ImportReplace50MB BM_ImportMerge50MB; do
    QT_QPA_PLATFORM=offscreen "$bin" --benchmark_filter="^$name/" --benchmark_counters_tabular=true
done
