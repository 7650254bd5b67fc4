#!/usr/bin/env bash
# Configures, builds and runs the whole suite in one build folder; arguments after "--" go
# to ctest (for example -R to run a part of the suite).
#   scripts/build-and-test.sh <build-dir> [extra cmake arguments...] [-- ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift
cmake_args=()
while (($#)) && [[ $1 != -- ]]; do
  cmake_args+=("$1")
  shift
done
(($#)) && shift
cmake -S "$root" -B "$build" -G Ninja "${cmake_args[@]}"
cmake --build "$build"
# A filter that matches nothing is a failure, not a pass with "No tests were found".
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 --no-tests=error "$@"
