#!/usr/bin/env bash
# Sets up, builds and starts the program (needs a desktop session).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/configure.sh build
cmake --build build --target quorlin
exec ./build/app/quorlin "$@"
