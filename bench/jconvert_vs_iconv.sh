#!/bin/sh
# The body form of 10 MB of Japanese text (ISO-2022-JP, then Base64 in lines of 76) set
# against `iconv -f CP932 -t ISO-2022-JP FILE | base64 -w 76` on the same file. First a
# check that both write the same ISO-2022-JP, byte for byte; then, in turn and RUNS times
# each, as whole processes: the pipeline,
# `yorukana-cli encode body --sjis < FILE` (the same work: CP932 bytes in, Base64 lines out)
# and `yorukana-cli encode body FILE` (which first tells a UTF-8 file from a CP932 one; a
# CP932 file goes to the encoder as it is); then the in-process
# benchmarks. Medians and ratios printed.
#
#   bench/jconvert_vs_iconv.sh [BUILD_DIR]     (default build/jconvert; RUNS=9)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/jconvert}
runs=${RUNS:-9}
bench=$build/bench/jconvert_bench
cli=$build/src/app/yorukana-cli
text=$top/bench/data/japanese-10mb.txt
for f in "$bench" "$cli"; do
  [ -x "$f" ] || { echo "build the targets jconvert_bench and yorukana-cli in $build first" >&2; exit 2; }
done
[ -f "$text" ] || /usr/bin/python3 "$top/scripts/make_japanese_text.py" "$text"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$cli" encode body "$text" | tr -d '\r' | base64 -d > "$work/ours.jis"
iconv -f CP932 -t ISO-2022-JP "$text" > "$work/iconv.jis"
cmp -s "$work/ours.jis" "$work/iconv.jis" || { echo "our ISO-2022-JP differs from iconv's" >&2; exit 1; }
echo "same ISO-2022-JP as iconv ($(wc -c < "$work/ours.jis") bytes)"

/usr/bin/python3 - "$cli" "$bench" "$text" "$runs" <<'PY'
import json, os, statistics, subprocess, sys, time
cli, bench, text, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
pipeline = f"iconv -f CP932 -t ISO-2022-JP '{text}' | base64 -w 76"

def wall(argv, shell=False, stdin=os.devnull):
    with open(stdin, "rb") as source:
        start = time.perf_counter()
        subprocess.run(argv, shell=shell, stdin=source, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start

commands = {
    "pipeline": lambda: wall(pipeline, shell=True),
    "sjis": lambda: wall([cli, "encode", "body", "--sjis"], stdin=text),
    "file": lambda: wall([cli, "encode", "body", text]),
}
for run in commands.values():  # a warm-up each, so all find the file in the page cache
    run()
times = {name: [] for name in commands}
for _ in range(runs):
    for name, run in commands.items():
        times[name].append(run())
m = {name: statistics.median(t) * 1000 for name, t in times.items()}
m_theirs = m["pipeline"]
print(f"{pipeline} > /dev/null : median {m_theirs:.0f} ms over {runs} runs (whole processes)")
print(f"yorukana-cli encode body --sjis < FILE > /dev/null : median {m['sjis']:.0f} ms,"
      f" {m_theirs / m['sjis']:.2f}x the pipeline's speed")
print(f"yorukana-cli encode body FILE > /dev/null : median {m['file']:.0f} ms (UTF-8 or CP932"
      f" detection included), {m_theirs / m['file']:.2f}x the pipeline's speed")

# In process: the same work as the pipeline, from CP932 bytes in memory to Base64 lines.
out = subprocess.run([bench, f"--benchmark_repetitions={runs}", "--benchmark_format=json"],
                     env=dict(os.environ, YORUKANA_BENCH_TEXT=text), check=True,
                     stdout=subprocess.PIPE, text=True).stdout
for b in json.loads(out)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ms = b["real_time"]
        line = f"{b['run_name']:<22} median {ms:7.1f} ms, {b['bytes_per_second'] / 1e6:7.0f} MB/s"
        if b["run_name"] == "BM_BodyFromCp932":
            line += f"  ({m_theirs / ms:.1f}x the pipeline's speed)"
        print(line)
PY
