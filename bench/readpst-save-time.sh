#!/bin/bash
# Times readpst -e -j 0 (one EML per message) and readpst -r -j 0 (one mbox
# per folder) on the 10,000-message store of SaveRunBench, beside the save
# run's own figures for EML and MBOX. The benchmark writes the store to
# SaveRunBench.pst in its working folder, <build>/bench, where it is kept.
# Each readpst run must find all 10,000 messages.
# Usage: bench/readpst-save-time.sh [build folder]
# OST_READPST_ONLY=1 skips the benchmark and times readpst on the kept store.
set -euo pipefail
build=${1:-build}
messages=10000
benchDir=$(cd "$build/bench" && pwd)
store="$benchDir/SaveRunBench.pst"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${OST_READPST_ONLY:-0}" != 1 ] || [ ! -f "$store" ]; then
    (cd "$benchDir" && ./SaveRunBench)
fi
[ -f "$store" ] || { echo "no store at $store" >&2; exit 1; }
echo
echo "readpst $(readpst -V | head -n 1 | sed 's/.*v//') on $store ($(stat -c %s "$store") bytes), load average $(cut -d ' ' -f 1-3 /proc/loadavg):"

# Wall, CPU and peak memory of one readpst run; GNU time when it is there,
# else the shell's (no peak memory).
timed() {
    local label=$1; shift
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v -o "$work/time" "$@"
        awk -v label="$label" -v n="$messages" -F ': ' '
            /Elapsed \(wall clock\)/ { k = split($2, p, ":"); wall = 0; for (i = 1; i <= k; ++i) wall = wall * 60 + p[i] }
            /User time/ { user = $2 } /System time/ { sys = $2 } /Maximum resident/ { rss = $2 }
            END { printf "%s: %.2f s wall, %.2f s user + %.2f s system CPU, %d KB max RSS, %.0f messages/s\n",
                         label, wall, user, sys, rss, (wall > 0 ? n / wall : 0) }' "$work/time"
    else
        local TIMEFORMAT="$label: %R s wall, %U s user + %S s system CPU"
        { time "$@"; } 2>&1
    fi
}

check() {
    local label=$1 found=$2
    echo "$label: $found messages found"
    [ "$found" -eq "$messages" ] || { echo "$label: expected $messages messages" >&2; exit 1; }
}

mkdir "$work/eml" "$work/mbox"
timed "readpst -e -j 0" readpst -q -e -j 0 -o "$work/eml" "$store"
check "readpst -e -j 0" "$(find "$work/eml" -type f -name '*.eml' | wc -l)"
rm -rf "$work/eml"
timed "readpst -r -j 0" readpst -q -r -j 0 -o "$work/mbox" "$store"
# mboxrd: every message starts with a "From " line, a body's own are quoted.
check "readpst -r -j 0" "$(find "$work/mbox" -type f -name mbox -exec cat {} + | grep -c '^From ')"
