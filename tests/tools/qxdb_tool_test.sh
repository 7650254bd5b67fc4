#!/usr/bin/env bash
# The host tool: its usage, its words for mistakes, actions in order, SQL from standard input,
# escaped values, hidden passwords, and the component it registers.
set -euo pipefail
qxdb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QX_REGISTRY_FILE=$tmp/registry
unset QXDB_PASSWORD
mkdir "$tmp/logs"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\QuorvixDb]\n"Debug"="2"\n"logpath"="%s"\n' \
  "$tmp/logs" >"$QX_REGISTRY_FILE"

# run STATUS ARGS...: runs qxdb (stdin from $input when set), wants the exit status; its
# output lands in $tmp/out and $tmp/err.
input=/dev/null
run() {
  local want=$1 got=0
  shift
  "$qxdb" "$@" <"$input" >"$tmp/out" 2>"$tmp/err" || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "exit $got, wanted $want: qxdb $*"
    cat "$tmp/out" "$tmp/err"
    exit 1
  fi
}
# has FILE TEXT / lacks FILE TEXT: a fixed text in $tmp/FILE, or not.
has() { grep -qF -- "$2" "$tmp/$1" || { echo "no '$2' in $1:"; cat "$tmp/$1"; exit 1; }; }
lacks() { ! grep -qF -- "$2" "$tmp/$1" || { echo "'$2' in $1:"; cat "$tmp/$1"; exit 1; }; }
# is TEXT: stdout is exactly TEXT.
is() { [ "$(cat "$tmp/out")" = "$1" ] || { printf 'got:\n%s\nwanted:\n%s\n' "$(cat "$tmp/out")" "$1"; exit 1; }; }

# First use registers the component beside the tool, says so, and works it by name.
run 0 Type=4 'Sql=select * from t' Silence=0 --get Type --get Sql --get silence
is $'Type=4\nSql=select * from t\nsilence=0'
has err "registered $(cd "$(dirname "$qxdb")" && pwd)/libQuorvixDb.so in $QX_REGISTRY_FILE"
grep -q 'InprocServer32' "$QX_REGISTRY_FILE" || { echo "not registered"; exit 1; }
# The process ended with the component loaded: its last log line is the unload's.
log=$(ls "$tmp"/logs/Db\ *.txt)
grep -q $'\tEnter\r$' "$log" && grep -q $'\tExit\r$' "$log" || { cat "$log"; exit 1; }
[[ "$(tail -n 1 "$log")" == *$'\t!\tQuorvixDB '* ]] || { cat "$log"; exit 1; }
run 0 --get Type
[ ! -s "$tmp/err" ] || { echo "registered again:"; cat "$tmp/err"; exit 1; }

# Usage: --help, -h and no arguments print it, with every property, the types and exit codes.
run 0 --help
cp "$tmp/out" "$tmp/help"
for word in 'usage: qxdb' --open --execute --get --password --register QXDB_PASSWORD \
  QX_REGISTRY_FILE 'Exit codes: 0 success, 1 a database failure' \
  'standard input is the password' '4      SQLite' '\N'; do
  has help "$word"
done
for name in Type ConnectionString Server Database User Charset Sql Filter Sort Select Silence \
  FetchCount UseBdo BdoId BdoName BdoAlias; do
  grep -q "^  $name  " "$tmp/help" || { echo "no line for $name"; cat "$tmp/help"; exit 1; }
done
run 0 -h
cmp -s "$tmp/out" "$tmp/help" || { echo "-h differs from --help"; exit 1; }
run 0
cmp -s "$tmp/out" "$tmp/help" || { echo "no arguments differs from --help"; exit 1; }
# Settings and no action print the properties, in order.
run 0 Type=5
[ "$(head -n 1 "$tmp/out")" = "Type=5" ] && [ "$(wc -l <"$tmp/out")" -eq 16 ] || { cat "$tmp/out"; exit 1; }

db=$tmp/t.db
# Mistakes, in words: STATUS|TEXT|ARGUMENTS (one per line, separated by TAB).
while IFS='|' read -r status text args; do
  IFS=$'\t' read -r -a argv <<<"$args"
  run "$status" "${argv[@]}"
  has err "$text"
  [ "$status" -ne 2 ] || has err 'qxdb --help shows the usage.'
done <<EOF
2|no property named Colour|Colour=red
2|no property named ConectionString; did you mean ConnectionString?|ConectionString=x
2|did you mean Sql?|--get	sqll
2|Type takes a whole number, not 'four'|Type=four
2|UseBdo takes a whole number from -32768 to 32767|UseBdo=70000
2|Silence takes true or false|Silence=maybe
2|Open cannot be set: it is a method|Open=1
2|the password is never shown|--get	password
2|a password is never taken from the command line|Password=secret
2|unknown option '--bogus'|--bogus
2|write Type=4 ConnectionString=sales.db|sales.db
2|run a statement with --execute|-e	select 1
2|--execute needs a statement|--execute
2|a setting needs a name before '='|=x
2|Sql is empty, so --open has nothing to run|Type=4	ConnectionString=$db	--open
2|only one of Sql=- and --execute - can read standard input|Sql=-	--open	--execute	-
1|(EC_ENV_CREATE_FAILED) Environment handle creation failed|Type=1	Sql=select 1	--open
1|no such table: missing|Type=4	ConnectionString=$db	Sql=select * from missing	--open
1|$tmp/no/such.db: the folder $tmp/no does not exist|Type=4	ConnectionString=$tmp/no/such.db	--execute	create table t(a)
1|no component at $tmp/none.so|--component	$tmp/none.so
1|is not the component|--component	$(dirname "$qxdb")/libqxplatform.so
EOF
# An argument that may hold a password is never echoed.
run 2 -psecret-value
has err 'not shown'
lacks err secret-value

# Actions run in the order given, every one of them, settings applying to those after them.
run 0 Type=4 "ConnectionString=$db" --execute 'create table t(a integer, b text)' \
  --execute "insert into t values(1, 'x')" 'Sql=select a, b from t' --open \
  --execute "insert into t values(22, null)" 'Sort=a desc' --open --get Sort
is $'done\ndone\na  b\n-  -\n1  x\n(1 row)\ndone\na   b\n--  ----\n22  NULL\n1   x\n(2 rows)\nSort=a desc'
# The first failure stops the run: what came before stays done, nothing after it runs.
run 1 Type=4 "ConnectionString=$db" --execute "insert into t values(3, 'y')" \
  --execute 'insert into nowhere values(1)' --execute "insert into t values(4, 'z')"
is 'done'
has err 'no such table: nowhere'
run 0 Type=4 "ConnectionString=$db" 'Sql=select count(*) as n from t' --open
is $'n\n-\n3\n(1 row)'

# SQL from standard input: past the 128 KiB a single argument may hold, and after a password
# line when there is no terminal (no prompt, and the password is never shown).
big=$(head -c 200000 /dev/zero | tr '\0' 'q')
printf "insert into t values(5, '%s')\n" "$big" >"$tmp/big.sql"
input=$tmp/big.sql run 0 Type=4 "ConnectionString=$db" --execute -
input=/dev/null
printf 'select length(b) as len from t where a = 5\n' >"$tmp/query.sql"
input=$tmp/query.sql run 0 Type=4 "ConnectionString=$db" Sql=- --open --get Sql
is $'len\n------\n200000\n(1 row)\nSql=select length(b) as len from t where a = 5'
printf 'pw-line-1\nselect 7 as seven\n' >"$tmp/with-password"
input=$tmp/with-password run 0 Type=4 "ConnectionString=$db" --password Sql=- --open
is $'seven\n-----\n7\n(1 row)'
lacks out pw-line-1
lacks err pw-line-1
lacks err 'Password:'
input=/dev/null run 2 --password --get Type
has err 'standard input ended before the password line'
input=/dev/null

# Values stay on one line: control characters escaped, a backslash doubled; Type 4 gives SQL
# NULL as the text NULL, Type 0 (over ODBC) as a NULL, shown as \N.
run 0 Type=4 "ConnectionString=$db" \
  --execute "create table e(k integer, tab text, lf text, cr text, bs text, n text)" \
  --execute "insert into e values(1, 'a'||char(9)||'b', 'l1'||char(10)||'l2', 'c'||char(13), '\\N', null)" \
  'Sql=select tab, lf, cr, bs, n from e' --open
is $'done\ndone\ntab   lf      cr   bs   n\n----  ------  ---  ---  ----\na\\tb  l1\\nl2  c\\r  \\\\N  NULL\n(1 row)'
driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | head -n 1)
odbc="ConnectionString=DRIVER=$driver;Database=$db"
run 0 Type=0 "$odbc" 'Sql=select tab, bs, n from e' --open
is $'tab   bs   n\n----  ---  --\na\\tb  \\\\N  \\N\n(1 row)'
# Binary shows as hexadecimal where the type gives bytes.
run 0 Type=4 "ConnectionString=$db" --execute "create table p(id integer, pic longvarbinary)" \
  --execute "insert into p values(1, x'424D00FF')"
run 0 Type=0 "$odbc" "Sql=select * from p" --open
is $'id  pic\n--  ----------\n1   0x424D00FF\n(1 row)'
run 1 Type=0 "$odbc" --execute "insert into missing values(1)"
has err 'no such table: missing'

# Passwords: dropped from every printed property and error, never taken from the command line.
run 0 'ConnectionString=DSN=x;Uid=u;Pwd=pw-in-string;Server=s' --get ConnectionString
is 'ConnectionString=DSN=x;Uid=u;Pwd=;Server=s'
run 0 'ConnectionString=Provider=MSDASQL;Password={pw-in-braces};Data Source=d'
has out 'ConnectionString=Provider=MSDASQL;Password=;Data Source=d'
lacks out pw-in-braces
QXDB_PASSWORD=pw-from-environment run 0 Type=5 User=u
lacks out pw-from-environment
run 1 Type=0 'ConnectionString=DRIVER=/nonexistent/driver.so;Pwd=pw-failing' 'Sql=select 1' --open
lacks err pw-failing

# The component the tool belongs to: a copy of the build beside it registers its own, and so
# does the original again; a registry that names a missing file is mended.
bin=$(cd "$(dirname "$qxdb")" && pwd)
mkdir "$tmp/moved"
cp "$bin/qxdb" "$bin/libQuorvixDb.so" "$bin/libqxplatform.so" "$bin/libqxsqlite.so" "$tmp/moved/"
qxdb_original=$qxdb
qxdb=$tmp/moved/qxdb
run 0 --get Type
has err "the registry named another component, $bin/libQuorvixDb.so; registered $tmp/moved/libQuorvixDb.so"
rm "$tmp/moved/libQuorvixDb.so"
run 1 --get Type
has err "cannot find the component of this qxdb: looked for $tmp/moved/libQuorvixDb.so and"
qxdb=$qxdb_original
run 0 --get Type
has err "the registry named $tmp/moved/libQuorvixDb.so, which does not exist; registered $bin/libQuorvixDb.so"
run 0 --register
is "registered $bin/libQuorvixDb.so in $QX_REGISTRY_FILE"
echo ok
