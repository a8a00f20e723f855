#!/bin/sh
# Sending to Postfix's smtp-sink on loopback, set against Postfix's smtp-source sending the
# same number of messages, recipients per message and message size over one connection:
# 100 000 members in group mode (messages of up to 51 recipients) and 10 000 in individual
# mode (a message each). Then the peak memory of a group send to 1 000 000 members.
#
#   bench/send_vs_smtp_source.sh [BUILD_DIR]      (default build/default)
# Needs the postfix package (its service need not run): /usr/sbin/smtp-sink, smtp-source.
set -eu
build=${1:-build/default}
bench=$build/bench/record_issue_bench
[ -x "$bench" ] || { echo "build the target record_issue_bench in $build first" >&2; exit 2; }
[ -x /usr/sbin/smtp-sink ] || { echo "install postfix for smtp-sink and smtp-source" >&2; exit 2; }

work=$(mktemp -d)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# -c counts, -d would dump: left out. 1000 is the listen backlog.
/usr/sbin/smtp-sink -u nobody 127.0.0.1:"$port" 1000 &
sink_pid=$!
sleep 1

run() {  # label, members, mode, recipients per message
  "$bench" --make-store "$work/s.db" "$2" >/dev/null
  ours=$("$bench" --send-once "$work/s.db" "$port" "$3")
  ms=$(echo "$ours" | sed -n 's/.*send_ms=\([0-9.]*\).*/\1/p')
  messages=$(echo "$ours" | sed -n 's/.*messages=\([0-9]*\).*/\1/p')
  # smtp-source with the same count of messages (every 50th member is paused, so ours
  # sends 98 %), recipients and size (about 3 KB as ours), one connection.
  start=$(date +%s.%N)
  /usr/sbin/smtp-source -d -s 1 -m "$messages" -r "$4" -l 3000 -f owner@example.jp -t member@example.jp 127.0.0.1:"$port"
  end=$(date +%s.%N)
  src=$(echo "($end - $start) * 1000" | bc)
  echo "$1: ours $ms ms ($ours); smtp-source $src ms; ratio $(echo "scale=2; $ms / $src" | bc)"
}
run "group 100000" 100000 group 51
run "individual 10000" 10000 individual 1
"$bench" --make-store "$work/s.db" 1000000 >/dev/null
echo "group 1000000: $("$bench" --send-once "$work/s.db" "$port" group)"
