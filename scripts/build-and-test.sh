#!/usr/bin/env bash
# Configures, builds and runs the whole suite in one build folder.
#   scripts/build-and-test.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300
