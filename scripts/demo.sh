#!/usr/bin/env bash
# The main job: installs, builds, and runs a query through the component against a small
# SQLite database that it creates on first use (an embedded database: no server needed).
# Each step says what it does on standard error; the rows come on standard output.
# QX_SKIP_INSTALL=1 skips the package check (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/gcc
step() { echo "demo: $*" >&2; }

if [ "${QX_SKIP_INSTALL:-0}" = 1 ]; then
  step "skipping the package check (QX_SKIP_INSTALL=1)"
else
  step "checking the Debian packages (scripts/install-deps.sh)"
  "$root/scripts/install-deps.sh" >&2
fi
step "configuring $build"
mkdir -p "$root/build"
log=$root/build/demo-configure.log
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
step "building the component, its SQLite client and the qxdb tool"
cmake --build "$build" --target qxdb QuorvixDb qxsqlite >&2

demo=$root/build/demo
mkdir -p "$demo"
export QX_REGISTRY_FILE=$demo/registry
qxdb=$build/bin/qxdb
db=$demo/cities.db
if [ ! -f "$db" ]; then
  step "creating $db"
  "$qxdb" Type=4 "ConnectionString=$db" \
    --execute "create table city(name text, country text, people integer, founded integer)" \
    --execute "insert into city values('上海', 'China', 24870895, 751)" \
    --execute "insert into city values('Lyon', 'France', 522250, -43)" \
    --execute "insert into city values('Québec', 'Canada', 549459, 1608)" \
    --execute "insert into city values('Nairobi', 'Kenya', 4397073, 1899)" \
    --execute "insert into city values('Reykjavík', 'Iceland', 139875, null)" >/dev/null
fi
query="select name, country, people, founded from city"
step "qxdb Type=4 ConnectionString=$db 'Sql=$query' 'Sort=people desc' --open"
"$qxdb" Type=4 "ConnectionString=$db" "Sql=$query" "Sort=people desc" --open
