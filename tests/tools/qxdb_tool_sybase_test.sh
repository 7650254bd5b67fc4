#!/usr/bin/env bash
# The host tool on Type 2, through the library search path to the stand-in CT-Library in
# folder $2: statements, a query's rows with a NULL and a date, a procedure call, a statement's
# server message, and a password read from standard input that is never shown.
set -euo pipefail
qxdb=$1
export LD_LIBRARY_PATH=$2${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QX_REGISTRY_FILE=$tmp/registry
export QX_CTLIB_STANDIN_ROOT=$tmp/servers
unset QXDB_PASSWORD
mkdir -p "$tmp/servers/TEST"
printf 'rep\tpw-2-tool\tsales\n' >"$tmp/servers/TEST/logins"
: >"$tmp/servers/TEST/sales.db"
# The install key must exist even when the libraries load by plain name.
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\SYBASE\\Setup]\n' >"$QX_REGISTRY_FILE"
sybase=(Type=2 Server=TEST Database=sales User=rep)

QXDB_PASSWORD=pw-2-tool "$qxdb" "${sybase[@]}" \
  --execute 'create table t(id int, name varchar(10), made datetime)' \
  --execute "insert into t values (1, 'one', '2024-01-05 09:07:00'), (2, null, null)" \
  --execute 'create table procs(name text, sql text)' \
  --execute "insert into procs values ('p_named', 'select id from t where name = ?')" \
  >/dev/null 2>"$tmp/err" || { cat "$tmp/err"; exit 1; }

# Type 2 gives a NULL as an empty text.
out=$(QXDB_PASSWORD=pw-2-tool "$qxdb" "${sybase[@]}" FetchCount=1 \
  'Sql=select id, name, made from t order by id' --open 2>"$tmp/err")
expected=$'id  name  made\n--  ----  -------------------\n1   one   2024-01-05 09:07:00\n2\n(2 rows)'
[ "$out" = "$expected" ] || { printf 'got:\n%s\nwanted:\n%s\n' "$out" "$expected"; cat "$tmp/err"; exit 1; }

out=$(QXDB_PASSWORD=pw-2-tool "$qxdb" "${sybase[@]}" "Sql=exec p_named 'one'" --open 2>"$tmp/err")
[ "$out" = $'id\n--\n1\n(1 row)' ] || { echo "$out"; cat "$tmp/err"; exit 1; }

status=0
QXDB_PASSWORD=pw-2-tool "$qxdb" "${sybase[@]}" --execute 'insert into nosuch values (1)' \
  >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || { echo "a failing statement gave $status"; cat "$tmp/err"; exit 1; }
grep -q 'no such table: nosuch' "$tmp/err" || { cat "$tmp/err"; exit 1; }
grep -q '(code 208)' "$tmp/err" || { cat "$tmp/err"; exit 1; }

status=0
printf 'pw-wrong-value\n' | "$qxdb" "${sybase[@]}" --password 'Sql=select 1' --open \
  >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || { echo "a wrong password gave $status"; cat "$tmp/err"; exit 1; }
grep -q 'Login failed' "$tmp/err" || { cat "$tmp/err"; exit 1; }
! grep -q 'pw-wrong-value\|pw-2-tool' "$tmp/out" "$tmp/err" || { echo "password shown"; exit 1; }
echo ok
