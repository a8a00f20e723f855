#!/bin/sh
# RecordIssue for a magazine of COUNT members (default 1 000 000), set against the sqlite3
# shell running the same statements (count, issue row, one insert-select of the recipient
# rows, one transaction, the store's synchronous=NORMAL) on a fresh copy of the same file.
# Both run as whole processes, alternately, RUNS times each (default 5); medians and ratio.
#
#   bench/record_issue_vs_sqlite3.sh [BUILD_DIR] [COUNT]     (default build/default)
set -eu
build=${1:-build/default}
count=${2:-1000000}
runs=${RUNS:-5}
bench=$build/bench/record_issue_bench
[ -x "$bench" ] || { echo "build the target record_issue_bench in $build first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$bench" --make-store "$work/master.db" "$count"

/usr/bin/python3 - "$bench" "$work" "$runs" <<'PY'
import re, shutil, statistics, subprocess, sys, time
bench, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sql = """PRAGMA synchronous=NORMAL;
BEGIN IMMEDIATE;
select count(*) from maguser U  where U.Sleep = 0 and U.MagIdx = 1;
select max(MagCnt) from MagInfo;
insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL)
values (1, 1, '2026/12/15 10:00:00', 980000, '無条件', 'ベンチマーク号', '本文です。', 'set flg1 = 1,Count1 = Count1 + 1');
insert into maghist (MagIdx, MagCnt, MagUser)
select 1 as MagIdx,
1 As MagCnt, U.UserIdx As MagUser from maguser U
 where U.Sleep = 0 and U.MagIdx = 1;
COMMIT;
"""

def fresh():
    for suffix in ("", "-wal", "-shm"):
        try:
            shutil.copyfile(f"{work}/master.db{suffix}", f"{work}/run.db{suffix}")
        except FileNotFoundError:
            pass
    return f"{work}/run.db"

def wall(argv, stdin=None):
    start = time.perf_counter()
    out = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, check=True, text=True).stdout
    return time.perf_counter() - start, out

shell, ours, inner = [], [], []
for i in range(runs + 1):
    t, _ = wall(["sqlite3", fresh()], sql)
    if i: shell.append(t)
    t, out = wall([bench, "--record-once", fresh()])
    if i:
        ours.append(t)
        inner.append(float(re.search(r"record_ms=([0-9.]+)", out).group(1)))
    if i == 0: print(out.strip())
m_shell, m_ours = statistics.median(shell) * 1000, statistics.median(ours) * 1000
print(f"sqlite3 shell, the same statements    : median {m_shell:.0f} ms over {runs} runs (whole process)")
print(f"record_issue_bench --record-once      : median {m_ours:.0f} ms (whole process),"
      f" of which CountTargets + RecordIssue {statistics.median(inner):.0f} ms")
print(f"ratio ours / sqlite3: {m_ours / m_shell:.2f}  (goal: at most 1.2)")
PY
