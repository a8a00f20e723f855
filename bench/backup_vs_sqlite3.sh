#!/bin/sh
# Backup and restore of a store of 1 000 000 members and 100 000 recipient rows, set
# against the sqlite3 shell's .dump and .read of the same store, in one run. Each measure
# runs RUNS times (whole processes, alternately); medians and ratios are printed.
#
#   bench/backup_vs_sqlite3.sh [BUILD_DIR]     (default build/default; RUNS=3,
#                                               MEMBERS=1000000, RECIPIENTS=100000)
# READ_OURS=1 adds the shell running our file's statements into a copy of the store (about
# two minutes for the default size).
set -eu
build=${1:-build/default}
runs=${RUNS:-3}
members=${MEMBERS:-1000000}
recipients=${RECIPIENTS:-100000}
cli=$build/src/app/yorukana-cli
[ -x "$cli" ] || { echo "build yorukana-cli in $build first" >&2; exit 2; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
YORUKANA_DATA_DIR=$work/data "$cli" init >/dev/null

# The rows are made by sqlite3 itself: names and bodies in Japanese, one body of several
# lines with apostrophes, a few members without a name.
sqlite3 "$work/data/Yorukana.db" <<SQL
begin;
insert into Magzine values(1,'週刊ヨルカナ','発行者','owner@example.jp','読者様',NULL,'有料','紹介','予備','ポイント','回数','誕生日','更新日',1);
insert into Magzine values(2,'月刊 ''特集''','発行者2','owner2@example.jp','各位','sign.txt','F1','F2','F3','C1','C2','D1','D2',0);
insert into CommonTBL values(100,1,587,1,1,'smtp.example.jp','user','\\~pw');
insert into CommonTBL values(1000,0,1,0,0,'020005','修正','yorukana205.exe');
with recursive n(i) as (select 1 union all select i + 1 from n where i < 20)
insert into MagInfo select 1 + (i % 2), i, printf('2024/%02d/%02d 09:00:00', 1 + i % 12, 1 + i % 28), 5000,
  'すべて（無条件）', '第' || i || '号', 'こんにちは。' || char(13,10) || 'It\\~s issue ' || i || ';' || char(13,10)
  || '本文の三行目です。', 'set flg1 = 1,Count1 = Count1 + 1' from n;
with recursive n(i) as (select 1 union all select i + 1 from n where i < $members)
insert into MagUser select 1 + (i % 2), i, case when i % 97 = 0 then NULL else 'メンバー ' || i || ' 様' end,
  'user' || i || '@example.jp', case when i % 5 = 0 then 'http://example.jp/~u' || i else '' end,
  i % 11 = 0, i % 2, i % 3 = 0, 0, i % 1000, -(i % 7), printf('2024%02d%02d', 1 + i % 12, 1 + i % 28), '',
  printf('2023%02d%02d', 1 + i % 12, 1 + i % 28) from n;
with recursive n(i) as (select 1 union all select i + 1 from n where i < $recipients)
insert into MagHist select 1 + (i % 2), 1 + i % 20, i, 1 from n;
commit;
SQL

/usr/bin/python3 - "$cli" "$work" "$runs" "${READ_OURS:-0}" <<'PY'
import os, resource, statistics, subprocess, sys, time
cli, work, runs, with_ours = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
data = os.path.join(work, "data")
store = os.path.join(data, "Yorukana.db")
env = dict(os.environ, YORUKANA_DATA_DIR=data)
ours_file, dump_file = os.path.join(work, "store.bak"), os.path.join(work, "store.sql")

# Wall time, and the CPU time (user + system) of the process: on a shared machine the
# CPU time is the steadier figure.
def wall(argv, stdin=None, stdout=subprocess.DEVNULL):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdin=stdin, stdout=stdout, check=True, env=env)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu

def backup():
    return wall([cli, "backup", ours_file])

def dump():
    with open(dump_file, "wb") as out:
        return wall(["sqlite3", store, ".dump"], stdout=out)

def restore():
    return wall([cli, "restore", ours_file, "--yes"])

def read():
    target = os.path.join(work, "read.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(target + suffix):
            os.remove(target + suffix)
    return wall(["sqlite3", target, ".read " + dump_file])

# The same statements as our restore, in one transaction, into a copy of the store (with
# its indexes and the numbering trigger): what the SQL of our file costs SQLite itself.
ours_sql = os.path.join(work, "store-utf8.sql")
def read_ours():
    target = os.path.join(work, "copy.db")
    subprocess.run(["sqlite3", store, ".backup " + target], check=True)
    with open(ours_sql, "rb") as sql:
        return wall(["sqlite3", target], stdin=sql)

backup(); dump()  # warm the page cache
if with_ours:
    with open(ours_file, "rb") as f, open(ours_sql, "wb") as out:
        out.write(b"begin;\n" + f.read().decode("cp932").encode("utf-8") + b"commit;\n")
names = ("backup", "dump", "restore", "read") + (("read_ours",) if with_ours else ())
results = {k: [] for k in names}
for _ in range(runs):
    results["backup"].append(backup())
    results["dump"].append(dump())
for _ in range(runs):
    results["restore"].append(restore())
    results["read"].append(read())
    if with_ours:
        results["read_ours"].append(read_ours())
wall_ms = {k: statistics.median(t for t, _ in v) * 1000 for k, v in results.items()}
cpu_ms = {k: statistics.median(c for _, c in v) * 1000 for k, v in results.items()}
size = lambda p: os.path.getsize(p) / 1e6
print(f"store: {os.path.getsize(store) / 1e6:.0f} MB; backup file {size(ours_file):.0f} MB, dump {size(dump_file):.0f} MB;"
      f" medians of {runs} runs, wall / CPU")
rows = [("yorukana-cli backup FILE", "backup"), ("sqlite3 STORE .dump > FILE", "dump"),
        ("yorukana-cli restore FILE --yes", "restore"), ("sqlite3 NEW.db '.read DUMP'", "read"),
        ("sqlite3 COPY.db < our file as UTF-8, one transaction", "read_ours")]
for label, key in rows:
    if key in results:
        print(f"{label:55s}: {wall_ms[key]:7.0f} ms / {cpu_ms[key]:7.0f} ms")
for a, b in (("backup", "dump"), ("restore", "read"), ("restore", "read_ours")):
    if b in results:
        print(f"ratio {a} / {b:10s}: wall {wall_ms[a] / wall_ms[b]:.2f}, CPU {cpu_ms[a] / cpu_ms[b]:.2f}  (goal: at most 1.5)")
PY
