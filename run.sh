#!/usr/bin/env bash
# Sets up, builds and starts the program (needs a desktop session).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# Paths relative to the checkout, so a fresh clone elsewhere hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
./scripts/configure.sh build
cmake --build build --target quorlin
exec ./build/app/quorlin "$@"
