#!/usr/bin/env bash
# The host tool on Type 1, through the registry to the stand-in OCI client library in folder
# $2: a query's rows with NULLs and a date, a statement's ORA error, a change that the end of
# the session keeps, and a password read from standard input that is never shown.
set -euo pipefail
qxdb=$1
client=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QX_REGISTRY_FILE=$tmp/registry
export QX_OCI_SERVICES=$tmp/services
unset QXDB_PASSWORD
mkdir "$tmp/services"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORACLE\\KEY_Standin]\n"API"="%s"\n' "$client" >"$QX_REGISTRY_FILE"

# The service's store is a SQLite file: Type 4 makes it.
"$qxdb" Type=4 "ConnectionString=$tmp/services/orcl.db" \
  --execute 'create table oci_users(username, password, expires_in_days)' \
  --execute "insert into oci_users values ('SCOTT', 'pw-1-tool', null)" \
  --execute 'create table t(id number(10), name varchar2(20), made date)' \
  --execute "insert into t values (1, 'one', '2024-01-05 09:07:00'), (2, null, null)" >/dev/null 2>&1
oracle=(Type=1 Database=ORCL User=SCOTT)

out=$(QXDB_PASSWORD=pw-1-tool "$qxdb" "${oracle[@]}" 'Sql=select id, name, made from t order by id' \
  --open 2>"$tmp/err")
expected=$'ID  NAME  MADE\n--  ----  -------------------\n1   one   2024-01-05 09:07:00\n2   \\N    \\N\n(2 rows)'
[ "$out" = "$expected" ] || { printf 'got:\n%s\nwanted:\n%s\n' "$out" "$expected"; cat "$tmp/err"; exit 1; }

status=0
QXDB_PASSWORD=pw-1-tool "$qxdb" "${oracle[@]}" --execute 'insert into nosuch values (1)' \
  >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || { echo "a failing statement gave $status"; cat "$tmp/err"; exit 1; }
grep -q 'ORA-00942: table or view does not exist' "$tmp/err" || { cat "$tmp/err"; exit 1; }

# A statement waits for a commit, and the end of the session (the tool's object) commits it.
out=$(QXDB_PASSWORD=pw-1-tool "$qxdb" "${oracle[@]}" --execute "insert into t values (3, 'three', null)" \
  'Sql=select count(*) as n from t' --open 2>"$tmp/err")
[ "$out" = $'done\nN\n-\n3\n(1 row)' ] || { echo "$out"; cat "$tmp/err"; exit 1; }
out=$(QXDB_PASSWORD=pw-1-tool "$qxdb" "${oracle[@]}" 'Sql=select name from t where id = 3' --open 2>"$tmp/err")
[ "$out" = $'NAME\n-----\nthree\n(1 row)' ] || { echo "$out"; cat "$tmp/err"; exit 1; }

status=0
printf 'pw-wrong-value\n' | "$qxdb" "${oracle[@]}" --password 'Sql=select 1 from dual' --open \
  >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || { echo "a wrong password gave $status"; cat "$tmp/err"; exit 1; }
grep -q 'ORA-01017' "$tmp/err" || { cat "$tmp/err"; exit 1; }
! grep -q 'pw-wrong-value\|pw-1-tool' "$tmp/out" "$tmp/err" || { echo "password shown"; exit 1; }
echo ok
