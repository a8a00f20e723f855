#!/bin/sh
# The instructions of one send in two builds, counted by callgrind: a count does not
# depend on what else runs on the machine, where a time on a shared machine does. Only
# SendIssue is counted (collection is switched on at its entry), so making and opening the
# store and recording the issue are left out. Each build sends from a fresh copy of one
# store made by the first build, to one Postfix smtp-sink.
#
#   bench/send_callgrind.sh BEFORE_BUILD_DIR [AFTER_BUILD_DIR] [MEMBERS] [MODE] [OUT_DIR]
#   (AFTER_BUILD_DIR defaults to build/default, MEMBERS to 20000, MODE to group; MODE is
#   group or individual; OUT_DIR keeps callgrind.before and callgrind.after for
#   callgrind_annotate)
# Needs valgrind and the postfix package (its service need not run): /usr/sbin/smtp-sink.
set -eu
before=$1/bench/record_issue_bench
after=${2:-build/default}/bench/record_issue_bench
members=${3:-20000}
mode=${4:-group}
out=${5:-}
for b in "$before" "$after"; do
  [ -x "$b" ] || { echo "build the target record_issue_bench in $(dirname "$(dirname "$b")") first" >&2; exit 2; }
done
[ -x /usr/sbin/smtp-sink ] || { echo "install postfix for smtp-sink" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "install valgrind" >&2; exit 2; }

work=$(mktemp -d)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/sbin/smtp-sink -u nobody 127.0.0.1:"$port" 1000 &
sink_pid=$!
sleep 1

# The send's entry point as the build names it: the run of a job where there is one.
entry() {
  if nm -C "$1" | grep -q ' T yorukana::SendIssue(yorukana::SendJob const&'; then
    echo 'yorukana::SendIssue(yorukana::SendJob const&*'
  else
    echo 'yorukana::SendIssue(int, int,*'
  fi
}

"$before" --make-store "$work/made.db" "$members" >/dev/null
for which in before after; do
  bench=$before
  [ "$which" = after ] && bench=$after
  rm -f "$work"/s.db*
  cp "$work/made.db" "$work/s.db"
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$(entry "$bench")" \
    --callgrind-out-file="$work/callgrind.$which" "$bench" --send-once "$work/s.db" "$port" "$mode" \
    >"$work/result.$which" 2>"$work/valgrind.$which" || { cat "$work/valgrind.$which" >&2; exit 1; }
  ir=$(sed -n 's/^summary: //p' "$work/callgrind.$which")
  echo "$mode $members $which: instructions=$ir $(cat "$work/result.$which")"
  if [ -n "$out" ]; then
    mkdir -p "$out"
    cp "$work/callgrind.$which" "$out/callgrind.$which"
  fi
done
