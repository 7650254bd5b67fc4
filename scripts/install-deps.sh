#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks use, from Debian's packages.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev
  cmake ninja-build pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
