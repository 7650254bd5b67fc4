#!/usr/bin/env bash
# Both server fixtures from a folder whose path passes 150 characters: each server starts,
# answers on TCP and on its Unix socket, and leaves no socket folder behind when it stops.
#   long_folder_test.sh <tests source folder>
set -euo pipefail
tests=${1:?tests source folder}
root=$(mktemp -d)
chmod 755 "$root"  # under root the PostgreSQL cluster belongs to the postgres user
deep=$root/$(printf 'a-folder-of-a-clone-that-sits-deep-%02d/' 1 2 3 4)server
mysql_dir=$deep/mysql pg_dir=$deep/postgres
cleanup() {
  "$tests/mysql/stop_server.sh" "$mysql_dir" >/dev/null 2>&1 || true
  "$tests/postgres/stop_server.sh" "$pg_dir" >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ ${#deep} -gt 150 ] || fail "the folder is only ${#deep} characters"
mkdir -p "$deep"
chmod -R 755 "$root"

# MariaDB
"$tests/mysql/start_server.sh" "$mysql_dir"
sock=$(cat "$mysql_dir/socket")
[ ${#sock} -lt 100 ] || fail "MariaDB socket path too long: $sock"
[[ $sock != "$root"* ]] || fail "MariaDB socket under the server folder: $sock"
port=$(cat "$mysql_dir/port")
[ "$(mariadb --no-defaults -uroot -h127.0.0.1 -P"$port" -N -e 'select 6*7')" = 42 ] ||
  fail "MariaDB does not answer on TCP"
[ "$(mariadb --no-defaults -uroot --socket="$sock" -N -e 'select 6*7')" = 42 ] ||
  fail "MariaDB does not answer on its socket"
# Stopped with its data kept and started again: a new socket folder, the old one gone.
"$tests/mysql/stop_server.sh" "$mysql_dir" --keep-data
[ ! -e "$(dirname "$sock")" ] || fail "MariaDB socket folder left after a stop: $sock"
"$tests/mysql/start_server.sh" "$mysql_dir"
sock=$(cat "$mysql_dir/socket")
[ "$(mariadb --no-defaults -uroot --socket="$sock" -N -e 'select 1')" = 1 ] ||
  fail "MariaDB does not answer after a restart"
"$tests/mysql/stop_server.sh" "$mysql_dir"
[ ! -e "$(dirname "$sock")" ] || fail "MariaDB socket folder left after a stop: $sock"
[ ! -e "$mysql_dir/data" ] || fail "MariaDB data left after a stop"

# PostgreSQL
"$tests/postgres/start_server.sh" "$pg_dir"
sock_dir=$(cat "$pg_dir/socket-dir")
[[ $sock_dir != "$root"* ]] || fail "PostgreSQL socket under the server folder: $sock_dir"
port=$(cat "$pg_dir/port")
bin=$(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ "$(PGPASSWORD=qxtest-pw "$bin/psql" -X -A -t -h 127.0.0.1 -p "$port" -U qxtest -d qxtest \
  -c 'select 6*7')" = 42 ] || fail "PostgreSQL does not answer on TCP"
[ "$("$bin/psql" -X -A -t -h "$sock_dir" -p "$port" -U postgres -d postgres -c 'select 6*7')" = 42 ] ||
  fail "PostgreSQL does not answer on its socket"
"$tests/postgres/stop_server.sh" "$pg_dir"
[ ! -e "$sock_dir" ] || fail "PostgreSQL socket folder left after a stop: $sock_dir"
[ ! -e "$pg_dir" ] || fail "PostgreSQL server folder left after a stop"
echo "both fixtures start, answer and clean up from a ${#deep}-character folder"
