#!/usr/bin/env bash
# The test command: installs the dependencies (QX_SKIP_INSTALL=1 skips that), builds with g++
# and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${QX_SKIP_INSTALL:-0}" = 1 ] || "$root/scripts/install-deps.sh"
"$root/scripts/build-and-test.sh" "$root/build/gcc" -DCMAKE_CXX_COMPILER=g++
