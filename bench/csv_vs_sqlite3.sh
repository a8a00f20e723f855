#!/bin/sh
# The CSV import and export of 100 000 members set against the sqlite3 shell doing the same
# file work: `.import` of the same file into a plain table, and `-csv` output of the same
# eleven columns. All run as whole processes, alternately, RUNS times each; the medians and
# their ratios are printed.
#
#   bench/csv_vs_sqlite3.sh [BUILD_DIR]     (default build/default; RUNS=5, LINES=100000)
set -eu
build=${1:-build/default}
runs=${RUNS:-5}
lines=${LINES:-100000}
cli=$build/src/app/yorukana-cli
[ -x "$cli" ] || { echo "build yorukana-cli in $build first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
top=$(cd "$(dirname "$0")/.." && pwd)
/usr/bin/python3 "$top/scripts/make_members_csv.py" "$work/members.csv" "$lines"

/usr/bin/python3 - "$cli" "$work" "$runs" <<'PY'
import os, shutil, statistics, subprocess, sys, time
cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
csv = os.path.join(work, "members.csv")
columns = "UserName, UserAdrs, url, Flg1, Flg2, Flg3, Count1, Count2, UserDate1, UserDate2, AddDate"

# CPU time (user + system) of the process is what the ratios use: on a shared machine the
# wall time mostly measures the neighbours. Wall times are printed beside it.
walls = {}

def run(argv, out=subprocess.DEVNULL):
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise SystemExit(f"failed: {argv}")
    key = f"yorukana-cli {argv[5]}" if argv[0] == cli else ("sqlite3 .import" if ".mode csv" in argv else "sqlite3 -csv")
    walls.setdefault(key, []).append(time.perf_counter() - start)
    return usage.ru_utime + usage.ru_stime

def fresh_store(name):
    data = os.path.join(work, name)
    shutil.rmtree(data, ignore_errors=True)
    base = [cli, "--data-dir", data, "--documents-dir", data]
    subprocess.run(base + ["init"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(base + ["magazine", "add", "--name", "m", "--owner", "o", "--address", "p@example.jp"],
                   check=True, stdout=subprocess.DEVNULL)
    return base, os.path.join(data, "Yorukana.db")

def fresh_plain():
    db = os.path.join(work, "plain.db")
    if os.path.exists(db):
        os.remove(db)
    return db

imports, shell_imports = [], []
for _ in range(runs):
    base, store = fresh_store("import")
    imports.append(run(base + ["import", csv, "--magazine", "1"]))
    db = fresh_plain()
    shell_imports.append(run(["sqlite3", db, ".mode csv", f".import {csv} members"]))

base, store = fresh_store("export")
subprocess.run(base + ["import", csv, "--magazine", "1"], check=True, stdout=subprocess.DEVNULL)
out = os.path.join(work, "out.csv")
sql = f"select {columns} from MagUser where MagIdx = 1"
exports, shell_exports = [], []
run(["sqlite3", "-csv", store, sql])  # warm-up: the page cache holds the store for both
for _ in range(runs):
    exports.append(run(base + ["export", out, "--magazine", "1", "--yes"]))
    with open(os.path.join(work, "shell.csv"), "wb") as f:
        shell_exports.append(run(["sqlite3", "-csv", store, sql], out=f))

def ms(values):
    return statistics.median(values) * 1000

print("CPU time (user + system) of the whole process, median of", runs, "runs:")
print(f"import, replace on : yorukana-cli import FILE --magazine 1        {ms(imports):.0f} ms")
print(f"                     sqlite3 DB '.mode csv' '.import FILE members'  {ms(shell_imports):.0f} ms")
print(f"                     ratio {ms(imports) / ms(shell_imports):.2f}  (goal: at most 2)")
print(f"export             : yorukana-cli export OUT --magazine 1 --yes   {ms(exports):.0f} ms")
print(f"                     sqlite3 -csv STORE 'select ...' > OUT       {ms(shell_exports):.0f} ms")
print(f"                     ratio {ms(exports) / ms(shell_exports):.2f}  (goal: at most 1.5)")
print("wall-clock medians (ms):", {k: round(ms(v)) for k, v in walls.items()})
PY
