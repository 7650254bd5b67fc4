#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster in a folder of its own, on 127.0.0.1 and a free port,
# with the binaries of Debian's postgresql package (the package's own cluster is not used).
#   start_server.sh <folder>
# Leaves behind in <folder>:
#   port          the TCP port
#   pid           the postmaster's process id
#   connection    the facts a test connects with, one key=value a line (host, port,
#                 database, user, password, driver, odbc: a complete ODBC connection string)
#   odbcinst.ini  psqlODBC's drivers, for ODBCSYSINI=<folder>; no system file is read or changed
# The user qxtest with password qxtest-pw is for these tests only: the server is private to
# one run and listens on 127.0.0.1 only. It logs in with SCRAM; the superuser postgres is
# trusted on 127.0.0.1 and on the Unix socket, for the scripts themselves. The socket lives in
# a short private folder under /tmp (its path in <folder>/socket-dir), never in <folder>: a
# socket path may not pass 107 bytes, and <folder> may sit deep in a clone.
# initdb refuses to run as root, so under root the cluster belongs to the postgres user.
set -euo pipefail
dir=${1:?server folder}
here=$(cd "$(dirname "$0")" && pwd)
db_name=qxtest db_user=qxtest db_password=qxtest-pw

bin=${QX_POSTGRES_BIN:-$(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
if [ ! -x "$bin/initdb" ]; then
  echo "no PostgreSQL binaries under /usr/lib/postgresql/<version>/bin: install postgresql" >&2
  exit 1
fi
driver_dir=
for d in "/usr/lib/$(uname -m)-linux-gnu/odbc" /usr/lib/x86_64-linux-gnu/odbc /usr/lib64 /usr/lib/odbc; do
  if [ -f "$d/psqlodbcw.so" ]; then driver_dir=$d; break; fi
done
if [ -z "$driver_dir" ]; then
  echo "no psqlodbcw.so found: install odbc-postgresql" >&2
  exit 1
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# A server left by an interrupted run is stopped first: every run starts from an empty cluster.
if [ -f "$dir/pid" ]; then "$here/stop_server.sh" "$dir"; mkdir -p "$dir"; fi
rm -rf "$dir/data" "$dir/run" "$dir/port" "$dir/connection" "$dir/socket-dir"
mkdir -p "$dir/run"
sock_dir=$(mktemp -d /tmp/qxpg.XXXXXX)
started=
trap '[ -n "$started" ] || { rm -rf "$sock_dir" "$dir/socket-dir"; }' EXIT
echo "$sock_dir" >"$dir/socket-dir"

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
  chown -R postgres: "$dir" "$sock_dir"
  if ! runuser -u postgres -- test -w "$dir"; then
    echo "the postgres user cannot reach $dir (a parent folder is closed to it)" >&2
    exit 1
  fi
fi

"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --no-locale --no-sync \
  --auth-local=trust --auth-host=trust >"$dir/run/initdb.log" 2>&1 || {
  echo "initdb failed:" >&2; cat "$dir/run/initdb.log" >&2; exit 1; }
# First match wins: the test user must give its password, the superuser is trusted locally.
cat >"$dir/data/pg_hba.conf" <<HBA
local all             postgres                trust
host  all             $db_user   127.0.0.1/32 scram-sha-256
host  all             all        127.0.0.1/32 trust
HBA
# Small and fast: a throwaway cluster needs no durability.
cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$sock_dir'
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 50
password_encryption = scram-sha-256
logging_collector = off
CONF
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$dir/data/pg_hba.conf"

# A port picked at random may be taken: the server then exits, and the next one is tried.
started=
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  if "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/run/server.log" -w -t 30 \
      -o "-p $port" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "the server did not start; see $dir/run/server.log" >&2
  tail -n 20 "$dir/run/server.log" >&2 || true
  exit 1
fi
head -n 1 "$dir/data/postmaster.pid" >"$dir/pid"

"$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock_dir" -p "$port" -U postgres -d postgres \
  -c "create role $db_user login password '$db_password'" \
  -c "create database $db_name owner $db_user" >/dev/null

cat >"$dir/odbcinst.ini" <<INI
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$driver_dir/psqlodbcw.so
Debug=0
CommLog=0

[PostgreSQL ANSI]
Description=PostgreSQL ODBC driver (ANSI version)
Driver=$driver_dir/psqlodbca.so
Debug=0
CommLog=0
INI
# No data sources: a DSN of the machine must not leak into the tests.
: >"$dir/odbc.ini"
cat >"$dir/connection" <<FACTS
host=127.0.0.1
port=$port
database=$db_name
user=$db_user
password=$db_password
driver=PostgreSQL Unicode
odbc=DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=$db_name;Uid=$db_user;Pwd=$db_password
FACTS
echo "$port" >"$dir/port"
started=1
