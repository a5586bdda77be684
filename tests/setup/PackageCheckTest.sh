#!/bin/sh
# PackageCheckTest.sh BUILD_DIR: the package check passes with scripts/setup.sh's
# own list, and fails naming each package the build or the tests use that is
# left out of it: a library on the link lines, Qt's OpenGL CMake files (the
# package a fresh machine once lacked), a store reader the tests run.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
left_out="libgmime-3.0-dev libqt6opengl6-dev pff-tools"
list=$(mktemp)
out=$(mktemp)
trap 'rm -f "$list" "$out"' EXIT

"$root/scripts/check-packages.py" "$build" >"$out" 2>&1 || { cat "$out"; exit 1; }
"$root/scripts/setup.sh" --list | grep -vxF "$(echo "$left_out" | tr ' ' '\n')" >"$list"
if "$root/scripts/check-packages.py" --packages "$list" "$build" >"$out" 2>&1; then
  echo "the check passed without $left_out"; exit 1
fi
for package in $left_out; do
  grep -q "add $package to PACKAGES" "$out" || { echo "$package is not named:"; cat "$out"; exit 1; }
done
