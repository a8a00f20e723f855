#!/bin/sh
# Opening a magazine of 100 000 members in the member list, set against the sqlite3 shell
# selecting the same rows from the same file. Both run as whole processes, alternately,
# RUNS times each; the medians and their ratio are printed. Then the in-process benchmarks.
#
#   bench/member_list_vs_sqlite3.sh [BUILD_DIR]     (default build/memberlogic; RUNS=9)
set -eu
build=${1:-build/memberlogic}
runs=${RUNS:-9}
bench=$build/bench/member_list_bench
[ -x "$bench" ] || { echo "build the target member_list_bench in $build first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
store=$work/members.db
"$bench" --make-store "$store" 100000

/usr/bin/python3 - "$bench" "$store" "$runs" <<'PY'
import re, statistics, subprocess, sys, time
bench, store, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sql = "select * from MagUser where MagIdx=1"

def wall(argv):
    start = time.perf_counter()
    out = subprocess.run(argv, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE if argv[0] == bench else subprocess.DEVNULL,
                         check=True, text=True).stdout
    return time.perf_counter() - start, out

# One warm-up each, so both find the file in the page cache.
wall(["sqlite3", store, sql]); wall([bench, "--fill-once", store])
shell, ours, fills = [], [], []
for _ in range(runs):
    shell.append(wall(["sqlite3", store, sql])[0])
    t, out = wall([bench, "--fill-once", store])
    ours.append(t)
    fills.append(float(re.search(r"fill_ms=([0-9.]+)", out).group(1)))
m_shell, m_ours = statistics.median(shell) * 1000, statistics.median(ours) * 1000
print(f'sqlite3 {store} "{sql}" > /dev/null : median {m_shell:.0f} ms over {runs} runs (whole process)')
print(f"member_list_bench --fill-once            : median {m_ours:.0f} ms (whole process),"
      f" of which ReadMembers + setRows {statistics.median(fills):.0f} ms")
print(f"ratio FillMemberList process / sqlite3 process: {m_ours / m_shell:.2f}  (goal: at most 1.5)")
PY

echo
YORUKANA_BENCH_STORE=$store "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
