#!/bin/sh
# Times readpst -m on the PST our engine writes from the synthetic
# 10,000-message folder of EngineOutputBench (its engine-alone run keeps it),
# for comparison with the engine's own figures.
# Usage: bench/readpst-time.sh [build folder]
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OST_BENCH_KEEP_PST="$work/bench.pst" "$build/bench/EngineOutputBench" --benchmark_filter=BM_PstEngineAlone
mkdir "$work/out"
echo "readpst -m on $(stat -c %s "$work/bench.pst") bytes:"
/usr/bin/time -f "%e s elapsed, %M KB peak" readpst -q -m -o "$work/out" "$work/bench.pst"
echo "messages written: $(find "$work/out" -type f -name '*.msg' | wc -l)"
