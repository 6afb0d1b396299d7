#!/usr/bin/env bash
# Our extraction against Python's on many random archives and damaged copies
# (the suite runs a few dozen). From the project checkout:
#   scripts/zip-compare.sh [ARCHIVES [COPIES [SEED]]]     defaults 1000 1000 1
set -euo pipefail
archives=${1:-1000}
copies=${2:-1000}
seed=${3:-1}
build=${BUILD:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --target test_zip
cd "$build"
TZ=UTC QV_ZIP_COMPARE_ARCHIVES=$archives QV_ZIP_COMPARE_COPIES=$copies QV_ZIP_COMPARE_SEED=$seed \
  tests/test_zip --gtest_filter='ZipCompareTest.*' 2> >(grep -v '^<[34]>Archive ' >&2)
