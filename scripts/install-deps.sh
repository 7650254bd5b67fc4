#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks use, from Debian's packages:
# those that are missing, after waiting for the package manager's lock. scripts/test.sh and
# scripts/demo.sh run it first unless QX_SKIP_INSTALL=1.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev
  cmake ninja-build pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  # The SQLite back-end: wxSQLite3 over wxWidgets base (Debian ships the base library's
  # development files, wx-config among them, in libwxgtk3.2-dev) and the engine itself.
  libwxsqlite3-3.2-dev libwxgtk3.2-dev wx3.2-headers libsqlite3-dev sqlite3
  # The MySQL back-end: Connector/C (its header for the types; the library is loaded at run
  # time) and the throwaway servers the tests and the benchmark start.
  libmariadb-dev libmariadb3 mariadb-server-core mariadb-client
  # The ADO layer over unixODBC, and PostgreSQL through psqlODBC: the tests start throwaway
  # clusters with the binaries under /usr/lib/postgresql/<version>/bin, not the package's service.
  unixodbc unixodbc-dev odbc-postgresql postgresql
  # The ADO layer's own tests: SQLite through its ODBC driver, no server needed.
  libsqliteodbc
  # The Sybase client's real library for its smoke test: FreeTDS's CT-Library, loaded at run
  # time (no development headers), and its configuration files.
  libct4 freetds-common
  # Instruction counts of the read benchmarks (callgrind).
  valgrind
  # The XML benchmark's comparison parser.
  libpugixml-dev
  # The MSXML layer keeps its trees in libxml2.
  libxml2-dev
  # The window module: GTK's headers; for its test an X server without a screen (xvfb-run
  # needs xauth) and a font that carries the dialogs' Chinese texts.
  xvfb xauth fonts-wqy-zenhei libgtk-3-dev
)

# Nothing to do, and no root needed, when every package is already installed.
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
