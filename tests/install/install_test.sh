#!/usr/bin/env bash
# cmake --install into a temporary prefix, then a C++ host built against the installed files
# only, through pkg-config and through find_package, runs a query through the installed
# component after the installed qxdb registered it.
#   install_test.sh <build-dir> <c++ compiler> [compiler and linker flags]
set -euo pipefail
build=$1
cxx=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home QX_REGISTRY_FILE=$tmp/registry
unset XDG_CONFIG_HOME PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
prefix=$tmp/prefix
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; exit 1; }
[ ! -e "$QX_REGISTRY_FILE" ] && [ ! -e "$HOME" ] || fail "installing wrote a registry"
component=$(find "$prefix" -name libQuorvixDb.so)
libdir=$(dirname "$component")
for file in bin/qxdb include/quorvixdb/QuorvixDb.h; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for file in libqxplatform.so libqxsqlite.so pkgconfig/quorvixdb.pc cmake/QuorvixDb/QuorvixDbConfig.cmake; do
  [ -f "$libdir/$file" ] || fail "not installed beside the component: $file"
done
# Nothing installed points back at the build: run paths are relative, text files name no folder
# of the build or the sources.
for binary in "$prefix/bin/qxdb" "$component" "$libdir/libqxplatform.so" "$libdir/libqxsqlite.so"; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ "$runpath" == '$ORIGIN'* ]] || fail "$binary has the run path '$runpath'"
done
if grep -rlF -e "$(cd "$build" && pwd)" -e "$(cd "$here/../.." && pwd)" "$prefix/include" \
     "$libdir/pkgconfig" "$libdir/cmake"; then
  fail "installed files name the build or source folder"
fi
# The header is the public one only: no quoted include, none of the component's own classes.
! grep -nE '#include "|QXFieldArray|class QXDb|Backend' "$prefix/include/quorvixdb/QuorvixDb.h" ||
  fail "the public header holds internal parts"

# The records a host reads raw are in the header with their 64-bit layout.
cat >"$tmp/layout.cpp" <<'EOF'
#include <quorvixdb/QuorvixDb.h>
static_assert(sizeof(QXField) == 544 && offsetof(QXField, numeric) == 472);
static_assert(sizeof(TableEntry) == 16 && offsetof(TableEntry, type) == 8);
static_assert(sizeof(FieldDef) == 56 && offsetof(FieldDef, type) == 28);
EOF
$cxx -std=c++20 -fsyntax-only -I"$prefix/include" "$tmp/layout.cpp" || fail "the records' layout"

# Each user registers the installed component once; the installed tool then works it.
"$prefix/bin/qxdb" --register >"$tmp/out"
[ "$(cat "$tmp/out")" = "registered $component in $QX_REGISTRY_FILE" ] || fail "$(cat "$tmp/out")"
db=$tmp/host.db
"$prefix/bin/qxdb" Type=4 "ConnectionString=$db" --execute 'create table t(name text)' \
  --execute "insert into t values('from the installed component')" >/dev/null

# shellcheck disable=SC2086 # flags are words
export PKG_CONFIG_PATH=$libdir/pkgconfig
$cxx -std=c++20 -Wall -Wextra -Werror $flags "$here/host/host.cpp" -o "$tmp/host-pkg-config" \
  $(pkg-config --cflags --libs quorvixdb) -Wl,-rpath,"$(pkg-config --variable=libdir quorvixdb)"
unset PKG_CONFIG_PATH
cmake -S "$here/host" -B "$tmp/host-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/cmake.log" || { cat "$tmp/cmake.log"; exit 1; }
cmake --build "$tmp/host-cmake" >>"$tmp/cmake.log" || { cat "$tmp/cmake.log"; exit 1; }
for host in "$tmp/host-pkg-config" "$tmp/host-cmake/host"; do
  out=$("$host" "$db" 'select name from t')
  [ "$out" = 'from the installed component' ] || fail "$host printed '$out'"
  status=0
  "$host" "$db" 'select * from missing' 2>"$tmp/err" || status=$?
  [ "$status" -eq 1 ] && grep -q 'no such table: missing' "$tmp/err" || fail "$host: $(cat "$tmp/err")"
done
# The README shows this very host.
shown=$(awk '/^```cpp$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$here/../../README.md")
[ "$shown" = "$(cat "$here/host/host.cpp")" ] || fail "the README's host differs from host/host.cpp"
echo ok
