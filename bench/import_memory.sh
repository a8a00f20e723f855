#!/bin/sh
# Peak memory and processor time of `yorukana-cli import` for files as publishers make
# them, set against another build of the program (the one before a change) on the same
# files: one line of 25 MB of commas (a spreadsheet's stray column copied to the end of
# the sheet), and LINES generated members in Shift_JIS, in UTF-8 and in UTF-8 with one
# stray Latin-1 byte (read with --encoding utf-8). Each runs as a whole process, RUNS
# times alternately; medians are printed.
#
#   bench/import_memory.sh BUILD_DIR [OTHER_BUILD_DIR]   (RUNS=3, LINES=100000)
set -eu
build=${1:?build dir}
other=${2:-}
runs=${RUNS:-3}
lines=${LINES:-100000}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

/usr/bin/python3 "$top/scripts/make_members_csv.py" "$work/members.csv" "$lines"
/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(f"{work}/commas.csv", "wb") as f:
    f.write(b"h\r\nname,commas@example.jp" + b"," * (25 * 1024 * 1024) + b"\r\n")
text = open(f"{work}/members.csv", "rb").read().decode("cp932")
open(f"{work}/utf8.csv", "wb").write(text.encode("utf-8"))
# One Latin-1 byte in the last line: neither reading takes the file whole.
open(f"{work}/stray.csv", "wb").write(text.encode("utf-8") + "Caf".encode() + b"\xe9,cafe@example.jp\r\n")
PY

/usr/bin/python3 - "$work" "$runs" "$build" $other <<'PY'
import os, shutil, statistics, subprocess, sys, time
work, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
files = [("25 MB line of commas", "commas.csv", []), ("members, Shift_JIS", "members.csv", []),
         ("members, UTF-8", "utf8.csv", []), ("members, UTF-8 with a stray byte", "stray.csv", ["--encoding", "utf-8"])]

def once(cli, csv, extra):
    data = os.path.join(work, "data")
    shutil.rmtree(data, ignore_errors=True)
    base = [cli, "--data-dir", data, "--documents-dir", data]
    subprocess.run(base + ["init"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(base + ["magazine", "add", "--name", "m", "--owner", "o", "--address", "p@example.jp"],
                   check=True, stdout=subprocess.DEVNULL)
    p = subprocess.Popen(base + ["import", os.path.join(work, csv), "--magazine", "1"] + extra,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    return usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)

print(f"{'file':36} {'build':28} {'peak MB':>8} {'CPU s':>7} exit")
for label, csv, extra in files:
    results = {b: [] for b in builds}
    for _ in range(runs):
        for b in builds:
            # The build before the change knows no --encoding: it reads the stray file as it did.
            args = extra if b == builds[0] else []
            results[b].append(once(os.path.join(b, "src/app/yorukana-cli"), csv, args))
    for b in builds:
        rss = statistics.median(r[0] for r in results[b])
        cpu = statistics.median(r[1] for r in results[b])
        print(f"{label:36} {b[-28:]:28} {rss:8.0f} {cpu:7.2f} {results[b][-1][2]}")
PY
