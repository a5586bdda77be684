#!/bin/sh
# Times readpst -m on the PST our engine writes from the synthetic
# 10,000-message folder of EngineOutputBench (its engine-alone run keeps it),
# for comparison with the engine's own figures.
# readpst runs with -j 0, in one process: with its default of forked children
# per message, a child reopening the store moves the read offset that it
# still shares with its parent, so the parent now and then reads a block from
# the wrong place and drops that message (a different few in each run, on the
# same file). One process reads every message, and faster.
# Usage: bench/readpst-time.sh [build folder]
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OST_BENCH_KEEP_PST="$work/bench.pst" "$build/bench/EngineOutputBench" --benchmark_filter=BM_PstEngineAlone
mkdir "$work/out"
echo "readpst -m on $(stat -c %s "$work/bench.pst") bytes:"
/usr/bin/time -f "%e s elapsed, %M KB peak" readpst -q -m -j 0 -o "$work/out" "$work/bench.pst"
echo "messages written: $(find "$work/out" -type f -name '*.msg' | wc -l) of 10000"
