#!/usr/bin/env bash
# Starts a throwaway MariaDB server in a folder of its own, on 127.0.0.1 and a free port.
#   start_server.sh <folder> [further mariadbd options...]
# Leaves <folder>/port (the TCP port), <folder>/socket (the path of the Unix socket) and
# <folder>/pid behind. The socket lives in a short private folder under /tmp, never in
# <folder>: a socket path may not pass 107 bytes, and <folder> may sit deep in a clone.
# root@127.0.0.1 has no password: the server is private to one test run. After
# stop_server.sh --keep-data the same data and port are taken up again.
set -euo pipefail
dir=${1:?server folder}
shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
  echo "a server already runs in $dir" >&2
  exit 1
fi
# A temporary folder of the server's own: servers that start at once in one shared folder
# remove each other's scratch tables.
mkdir -p "$dir/tmp"
innodb=(--innodb-log-file-size=4M --innodb-buffer-pool-size=16M --tmpdir="$dir/tmp")
# A socket folder left by an interrupted run goes first (only one that this script made).
if [ -f "$dir/socket" ]; then
  case $(cat "$dir/socket") in /tmp/qxmy.*/sock) rm -rf "$(dirname "$(cat "$dir/socket")")" ;; esac
fi
rm -f "$dir/port" "$dir/pid" "$dir/socket"
sock_dir=$(mktemp -d /tmp/qxmy.XXXXXX)
sock=$sock_dir/sock
started=
trap '[ -n "$started" ] || rm -rf "$sock_dir" "$dir/socket"' EXIT
echo "$sock" >"$dir/socket"
ports=()
if [ -d "$dir/data" ] && [ -f "$dir/kept-port" ]; then
  ports=("$(cat "$dir/kept-port")")
else
  rm -rf "$dir/data"
  mariadb-install-db --no-defaults --user=root --datadir="$dir/data" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve "${innodb[@]}" \
    >"$dir/install.log" 2>&1
  for _ in $(seq 1 20); do ports+=($((20000 + RANDOM % 40000))); done
fi

# A port picked at random may be taken: the server then exits, and the next one is tried.
for port in "${ports[@]}"; do
  mariadbd --no-defaults --user=root --datadir="$dir/data" --socket="$sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --skip-log-bin \
    --pid-file="$dir/mariadbd.pid" "${innodb[@]}" "$@" --log-error="$dir/error.log" \
    </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 500); do
    if mariadb --no-defaults -uroot --socket="$sock" -e 'select 1' >/dev/null 2>&1; then
      mariadb --no-defaults -uroot --socket="$sock" -e \
        "create user if not exists 'root'@'127.0.0.1';
         grant all on *.* to 'root'@'127.0.0.1' with grant option"
      echo "$pid" >"$dir/pid"
      echo "$port" >"$dir/port"
      started=1
      exit 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
echo "the server did not start; see $dir/error.log" >&2
tail -n 20 "$dir/error.log" >&2 || true
exit 1
