#!/usr/bin/env bash
# configure.sh BUILD_DIR [extra cmake args...]: configures one build tree with Ninja and ccache.
set -euo pipefail
dir=$1; shift
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  "$@" >/dev/null
