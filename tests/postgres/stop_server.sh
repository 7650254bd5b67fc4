#!/usr/bin/env bash
# Stops the cluster that start_server.sh started in <folder> and removes the folder and the
# socket folder.
#   stop_server.sh <folder>
set -uo pipefail
dir=${1:?server folder}
[ -d "$dir" ] || exit 0
bin=${QX_POSTGRES_BIN:-$(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u postgres --); fi

# A postmaster that has exited stays a zombie until its adopter reaps it: that counts as gone.
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = postgres ]
}

stopped=
if [ -f "$dir/data/postmaster.pid" ] &&
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 10 stop >/dev/null 2>&1; then
  stopped=1
fi
# pg_ctl may be missing or the data folder broken: the postmaster goes by its pid then.
if [ -z "$stopped" ] && [ -f "$dir/pid" ]; then
  pid=$(cat "$dir/pid")
  if alive "$pid"; then
    kill -QUIT "$pid" 2>/dev/null
    for _ in $(seq 1 250); do alive "$pid" || break; sleep 0.02; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null
  fi
fi
# The socket folder too, when it is one that start_server.sh made.
sock_dir=$(cat "$dir/socket-dir" 2>/dev/null || true)
case $sock_dir in /tmp/qxpg.*) rm -rf "$sock_dir" ;; esac
rm -rf "$dir"
exit 0
