#!/usr/bin/env bash
# The host tool on Type 5, against the run's MariaDB server ($QX_MYSQL_SERVER_DIR): a NULL
# stays apart from the text "NULL", and a password read from standard input is never shown.
set -euo pipefail
qxdb=$1
port=$(cat "${QX_MYSQL_SERVER_DIR:?run under ctest, fixture mysql_server}/port")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QX_REGISTRY_FILE=$tmp/registry
unset QXDB_PASSWORD
server=(Type=5 "Server=127.0.0.1:$port" Database=mysql)

out=$("$qxdb" "${server[@]}" User=root "Sql=select null as n, 'NULL' as t, 'a\tb' as e" --open 2>/dev/null)
expected=$'n   t     e\n--  ----  ----\n\\N  NULL  a\\tb\n(1 row)'
[ "$out" = "$expected" ] || { printf 'got:\n%s\nwanted:\n%s\n' "$out" "$expected"; exit 1; }

# A user of this test's own, with a password that comes from standard input only.
"$qxdb" "${server[@]}" User=root --execute 'create database if not exists qxdb_tool' \
  --execute "create or replace user 'qxdb_tool'@'127.0.0.1' identified by 'pw-5-tool'" \
  --execute "grant all on qxdb_tool.* to 'qxdb_tool'@'127.0.0.1'" >/dev/null
server=(Type=5 "Server=127.0.0.1:$port" Database=qxdb_tool User=qxdb_tool)
out=$(printf 'pw-5-tool\nselect current_user() as who\n' |
  "$qxdb" "${server[@]}" --password Sql=- --open 2>"$tmp/err")
[ "$out" = $'who\n-------------------\nqxdb_tool@127.0.0.1\n(1 row)' ] || { echo "$out"; cat "$tmp/err"; exit 1; }
status=0
printf 'pw-wrong-value\n' | "$qxdb" "${server[@]}" --password 'Sql=select 1' --open \
  >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || { echo "a wrong password gave $status"; cat "$tmp/err"; exit 1; }
grep -q 'Access denied' "$tmp/err" || { cat "$tmp/err"; exit 1; }
! grep -q 'pw-wrong-value' "$tmp/out" "$tmp/err" || { echo "password shown"; exit 1; }
echo ok
