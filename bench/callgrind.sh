#!/usr/bin/env bash
# Instructions per row of the three read benchmarks under callgrind, each beside its raw
# client loop in a process of its own, at $QX_BENCH_ROWS rows (default 100,000).
#   bench/callgrind.sh [bin folder] [profile folder]
# The bin folder defaults to build/gcc/bin (scripts/test.sh's build), else build/bin. With a
# profile folder, the profiles stay there for callgrind_annotate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-}
if [ -z "$bin" ]; then
  for candidate in "$root/build/gcc/bin" "$root/build/bin"; do
    if [ -x "$candidate/sqlite_read_bench" ]; then bin=$candidate; break; fi
  done
fi
[ -n "$bin" ] || { echo "no built benchmarks; build first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing: scripts/install-deps.sh" >&2; exit 2; }
export QX_BENCH_ROWS=${QX_BENCH_ROWS:-100000}
profiles=()
[ -n "${2:-}" ] && profiles=(--qx_profile_dir="$2")
status=0
for bench in sqlite_read_bench mysql_read_bench ado_read_bench; do
  echo "=== $bench"
  "$bin/$bench" --qx_callgrind "${profiles[@]}" || status=1
done
exit $status
