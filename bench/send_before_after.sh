#!/bin/sh
# The cost of a send in two builds, run by turns against one Postfix smtp-sink so that both
# see the same machine load: the 100 000-member group send (messages of up to 51
# recipients) and the 10 000-member individual send (a message each) of
# `record_issue_bench --send-once`. Each run sends from a fresh copy of one store made by
# the first build, so a later build also pays for opening an older store before the clock
# starts, never during it.
#
#   bench/send_before_after.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR] [RUNS]
#   (AFTER_BUILD_DIR defaults to build/default, RUNS to 5)
# Needs the postfix package (its service need not run): /usr/sbin/smtp-sink.
set -eu
before=$1/bench/record_issue_bench
after=${2:-build/default}/bench/record_issue_bench
runs=${3:-5}
for b in "$before" "$after"; do
  [ -x "$b" ] || { echo "build the target record_issue_bench in $(dirname "$(dirname "$b")") first" >&2; exit 2; }
done
[ -x /usr/sbin/smtp-sink ] || { echo "install postfix for smtp-sink" >&2; exit 2; }

work=$(mktemp -d)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/sbin/smtp-sink -u nobody 127.0.0.1:"$port" 1000 &
sink_pid=$!
sleep 1

measure() {  # label, members, mode
  "$before" --make-store "$work/made.db" "$2" >/dev/null
  i=1
  while [ "$i" -le "$runs" ]; do
    for which in before after; do
      bench=$before
      [ "$which" = after ] && bench=$after
      rm -f "$work"/s.db*
      cp "$work/made.db" "$work/s.db"
      result=$("$bench" --send-once "$work/s.db" "$port" "$3")
      echo "$1 run $i $which: $result" | tee -a "$work/runs"
    done
    i=$((i + 1))
  done
  rm -f "$work"/made.db*
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "group 100000" 100000 group
measure "individual 10000" 10000 individual
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The median of each measure (send_ms, and cpu_ms, user_ms and sys_ms where the build prints them) per case and build.
for case in "group 100000" "individual 10000"; do
  for which in before after; do
    for measure in send_ms cpu_ms user_ms sys_ms; do
      grep "^$case run [0-9]* $which:" "$work/runs" | tr ' ' '\n' | sed -n "s/^$measure=//p" | sort -n |
        awk -v label="$case $which $measure" '{ v[NR] = $1 } END {
          if (NR) printf "%s: median %.1f of %d (%s)\n", label, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, NR,
            v[1] "-" v[NR] }'
    done
  done
done
