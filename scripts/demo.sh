#!/usr/bin/env bash
# The main job: installs, builds, and runs a query through the component against a small
# SQLite database that it creates on first use (an embedded database: no server needed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${QX_SKIP_INSTALL:-0}" = 1 ] || "$root/scripts/install-deps.sh" >/dev/null
cmake -S "$root" -B "$root/build/gcc" -G Ninja -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$root/build/gcc" --target qxdb QuorvixDb qxsqlite >/dev/null

demo="$root/build/demo"
mkdir -p "$demo"
export QX_REGISTRY_FILE="$demo/registry"
qxdb="$root/build/gcc/bin/qxdb"
db="$demo/cities.db"
if [ ! -f "$db" ]; then
  for statement in \
    "create table city(name text, country text, people integer, founded integer)" \
    "insert into city values('上海', 'China', 24870895, 751)" \
    "insert into city values('Lyon', 'France', 522250, -43)" \
    "insert into city values('Québec', 'Canada', 549459, 1608)" \
    "insert into city values('Nairobi', 'Kenya', 4397073, 1899)" \
    "insert into city values('Reykjavík', 'Iceland', 139875, null)"; do
    "$qxdb" Type=4 "ConnectionString=$db" --execute "$statement" >/dev/null
  done
fi
"$qxdb" Type=4 "ConnectionString=$db" "Sql=select name, country, people, founded from city" \
  "Sort=people desc" --open
