#!/usr/bin/env bash
# Stops the server that start_server.sh started in <folder> and removes its data and its
# socket folder.
#   stop_server.sh <folder> [--keep-data]
set -uo pipefail
dir=${1:?server folder}
[ -f "$dir/pid" ] || exit 0
pid=$(cat "$dir/pid")
sock=$(cat "$dir/socket" 2>/dev/null || true)
mariadb-admin --no-defaults -uroot --socket="$sock" shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null
for _ in $(seq 1 500); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.02
done
kill -9 "$pid" 2>/dev/null || true
if [ "${2:-}" = "--keep-data" ]; then
  cp "$dir/port" "$dir/kept-port"
else
  rm -rf "$dir/data" "$dir/kept-port" "$dir/tmp"
fi
# Only a folder that start_server.sh made: its name is fixed up to the mktemp part.
case $sock in /tmp/qxmy.*/sock) rm -rf "$(dirname "$sock")" ;; esac
rm -f "$dir/pid" "$dir/port" "$dir/socket"
exit 0
