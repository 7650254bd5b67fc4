#!/usr/bin/env bash
# The host tool registers the component on first use, then works it by name.
set -euo pipefail
qxdb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QX_REGISTRY_FILE=$tmp/registry
unset QXDB_PASSWORD
mkdir "$tmp/logs"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\QuorvixDb]\n"Debug"="2"\n"logpath"="%s"\n' \
  "$tmp/logs" >"$QX_REGISTRY_FILE"

out=$("$qxdb" Type=4 'Sql=select * from t' Silence=0 --get Type --get Sql --get silence)
expected=$'Type=4\nSql=select * from t\nsilence=0'
[ "$out" = "$expected" ] || { echo "got: $out"; exit 1; }
grep -q 'InprocServer32' "$QX_REGISTRY_FILE" || { echo "not registered"; exit 1; }
# The process ended with the component loaded: its last log line is the unload's.
log=$(ls "$tmp"/logs/Db\ *.txt)
grep -q $'\tEnter\r$' "$log" && grep -q $'\tExit\r$' "$log" || { cat "$log"; exit 1; }
[[ "$(tail -n 1 "$log")" == *$'\t!\tQuorvixDB '* ]] || { cat "$log"; exit 1; }

# Every shown property, in order, once the class is registered.
"$qxdb" >"$tmp/all"
[ "$(head -n 1 "$tmp/all")" = "Type=0" ] || { cat "$tmp/all"; exit 1; }
[ "$(wc -l <"$tmp/all")" -eq 16 ] || { cat "$tmp/all"; exit 1; }

# A password never comes from the command line and is never shown.
if "$qxdb" Password=secret 2>"$tmp/err"; then echo "password accepted"; exit 1; fi
grep -q 'never taken from the command line' "$tmp/err"
QXDB_PASSWORD=hidden-value "$qxdb" User=u >"$tmp/out"
if grep -q hidden-value "$tmp/out"; then echo "password shown"; exit 1; fi
if "$qxdb" --get Password 2>"$tmp/err"; then echo "password shown"; exit 1; fi

# Bad input: a clear error and a failing status.
if "$qxdb" Type=four 2>"$tmp/err"; then echo "bad Type accepted"; exit 1; fi
grep -q 'cannot set Type' "$tmp/err"
if "$qxdb" NoSuchProperty=1 2>"$tmp/err"; then echo "unknown name accepted"; exit 1; fi
grep -q 'cannot set NoSuchProperty' "$tmp/err"
# Queries: statements, then a table of the rows; a failure prints the component's text.
db="$tmp/t.db"
"$qxdb" Type=4 "ConnectionString=$db" --execute "create table t(a integer, b text)" >/dev/null
"$qxdb" Type=4 "ConnectionString=$db" --execute "insert into t values(1, 'x'), (22, null)" >/dev/null
out=$("$qxdb" Type=4 "ConnectionString=$db" "Sql=select a, b from t" "Sort=a desc" --open)
expected=$'a   b\n--  ----\n22  NULL\n1   x\n(2 rows)'
[ "$out" = "$expected" ] || { printf 'got:\n%s\n' "$out"; exit 1; }
if "$qxdb" Type=4 "ConnectionString=$db" "Sql=select * from missing" --open 2>"$tmp/err"; then
  echo "failed query succeeded"; exit 1
fi
grep -q 'no such table: missing' "$tmp/err" || { cat "$tmp/err"; exit 1; }
# The same file through ADO (Type 0) and Debian's SQLite ODBC driver; binary shows as hex.
driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | head -n 1)
"$qxdb" Type=4 "ConnectionString=$db" --execute "create table p(id integer, pic longvarbinary)" >/dev/null
"$qxdb" Type=4 "ConnectionString=$db" --execute "insert into p values(1, x'424D00FF')" >/dev/null
odbc="ConnectionString=DRIVER=$driver;Database=$db"
out=$("$qxdb" Type=0 "$odbc" "Sql=select a, b from t" "Sort=a desc" --open)
[ "$out" = "$expected" ] || { printf 'got:\n%s\n' "$out"; exit 1; }
out=$("$qxdb" Type=0 "$odbc" "Sql=select * from p" --open)
expected=$'id  pic\n--  ----------\n1   0x424D00FF\n(1 row)'
[ "$out" = "$expected" ] || { printf 'got:\n%s\n' "$out"; exit 1; }
if "$qxdb" Type=0 "$odbc" --execute "insert into missing values(1)" 2>"$tmp/err"; then
  echo "failed statement succeeded"; exit 1
fi
grep -q 'no such table: missing' "$tmp/err" || { cat "$tmp/err"; exit 1; }
echo ok
