#!/usr/bin/env bash
# Sets up, builds and runs every test. The exit code is the verdict.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# Paths relative to the checkout, so a fresh clone elsewhere hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# 1. Everything, optimised with debug info.
./scripts/configure.sh build
cmake --build build -j "$jobs"
# Everything the build used and the tests run comes from the set-up packages.
./scripts/check-packages.py build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# 2. The non-GUI libraries and their tests under AddressSanitizer and UBSan.
./scripts/configure.sh build-asan -DOST_SANITIZE=ON -DOST_BUILD_GUI=OFF -DOST_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
./scripts/check-packages.py build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

# 3. A short fuzzing run of the store reader on the sample stores (clang's libFuzzer).
CC=clang CXX=clang++ ./scripts/configure.sh build-fuzz -DOST_FUZZ=ON -DOST_BUILD_GUI=OFF -DOST_BUILD_BENCH=OFF -DOST_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs"
./scripts/check-packages.py build-fuzz
ctest --test-dir build-fuzz --output-on-failure --timeout 300
