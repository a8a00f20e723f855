#!/bin/sh
# Personal sending through a real relay: the same 10 000 personal messages (a body with the
# member's name, so one message each) sent through a Postfix instance in a temp folder,
# which delivers them into a maildir per member, over 1, 2 and 4 connections ("同時接続数"),
# or over the SETTINGS given: each CONNECTIONS, CONNECTIONS:ALGORITHM or
# CONNECTIONS:ALGORITHM:html, the messages then DKIM-signed with a key of that algorithm
# (rsa, the default key, ed25519, or none) and, with html, sent as text and HTML.
# The settings take turns, RUNS rounds of them, each run on a fresh instance, so that all
# see the same machine load. Prints each run's send time (until the relay has taken the
# last message) and its drain time (until the last message lies in its maildir), then the
# median of each per setting, and the load average before and after.
#
#   bench/send_connections_postfix.sh [BUILD_DIR] [RUNS] [MEMBERS] [SETTINGS]
#   (BUILD_DIR defaults to build/default, RUNS to 3, MEMBERS to 10200: every 50th member is
#   paused, so 10 200 members get 9 996 messages; SETTINGS to "1 2 4", e.g. "1 1:rsa 4 4:rsa"
#   or "1 1:none:html")
# Run as root (Postfix drops to its own user; the virtual agent delivers as nobody). Needs
# the postfix package; the system's Postfix service is not touched and need not run: the
# instance has its own configuration, queue and port below the temp folder, as the
# tests' PostfixRelay fixture does.
set -eu
build=${1:-build/default}
runs=${2:-3}
members=${3:-10200}
settings=${4:-1 2 4}
bench=$build/bench/record_issue_bench
[ -x "$bench" ] || { echo "build the target record_issue_bench in $build first" >&2; exit 2; }
[ -x /usr/sbin/postfix ] || { echo "install postfix" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: the relay hands its folders to postfix and nobody" >&2; exit 2; }

work=$(mktemp -d)
# A signing key is sealed under a key of the temp folder's, never the user's keyring.
export XDG_CONFIG_HOME="$work/config" YORUKANA_SECRET_STORE=sealed
relay=
stop_relay() {
  if [ -n "$relay" ] && [ -f "$relay/queue/pid/master.pid" ]; then
    pid=$(tr -d ' ' < "$relay/queue/pid/master.pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  [ -n "$relay" ] && rm -rf "$relay"
  relay=
}
cleanup() { stop_relay; rm -rf "$work"; }
trap cleanup EXIT INT TERM

start_relay() {  # sets $relay and $port
  relay=$work/relay
  mkdir -p "$relay/conf" "$relay/queue" "$relay/data" "$relay/mail"
  chmod 755 "$work" "$relay" "$relay/mail"
  chown postfix:postfix "$relay/data"
  chown nobody:nogroup "$relay/mail"
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  # Each member's own maildir: memberN@example.jp -> memberN/ (the virtual agent takes no
  # regular expression substitution, so one line a member).
  seq 1 "$members" | awk '{ print "member" $1 "@example.jp member" $1 "/" }' > "$relay/conf/vmailbox"
  cat > "$relay/conf/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $relay/queue
data_directory = $relay/data
mail_owner = postfix
setgid_group = postdrop
myhostname = relay.example.jp
mydomain = example.jp
myorigin = example.jp
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
virtual_mailbox_domains = example.jp
virtual_mailbox_base = $relay/mail
virtual_mailbox_maps = texthash:$relay/conf/vmailbox
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(id -g nobody)
virtual_minimum_uid = 1
maillog_file = $relay/maillog
maillog_file_prefixes = $relay
delay_warning_time = 0
notify_classes =
EOF
  # The system's service table with smtpd on our port and nothing chrooted.
  sed -E "s/^smtp([[:space:]]+inet[[:space:]]+[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]+)[^[:space:]]+/127.0.0.1:$port\\1n/;
          s/^([^#[:space:]][^[:space:]]*[[:space:]]+(unix|inet|fifo|pass|unix-dgram)[[:space:]]+[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]+)[^[:space:]]+/\\1n/" \
    /etc/postfix/master.cf > "$relay/conf/master.cf"
  /usr/sbin/postfix -c "$relay/conf" start 2>"$work/start.err" || { cat "$work/start.err" "$relay/maillog" >&2; exit 1; }
  i=0
  until /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "postfix did not start" >&2; cat "$relay/maillog" >&2; exit 1; }
    sleep 0.1
  done
}

delivered() { find "$relay/mail" -path '*/new/*' -type f | wc -l; }

"$bench" --make-store "$work/made.db" "$members" >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
r=1
while [ "$r" -le "$runs" ]; do
  for setting in $settings; do
    connections=${setting%%:*}
    sign=none
    parts=text
    case $setting in *:*) sign=${setting#*:} ;; esac
    case $sign in *:*) parts=${sign#*:}; sign=${sign%%:*} ;; esac
    rm -f "$work"/s.db*
    cp "$work/made.db" "$work/s.db"
    start_relay
    begin=$(date +%s.%N)
    result=$("$bench" --send-once "$work/s.db" "$port" personal "$connections" "$sign" "$parts")
    messages=$(echo "$result" | sed -n 's/.*messages=\([0-9]*\).*/\1/p')
    while [ "$(delivered)" -lt "$messages" ]; do sleep 0.2; done
    drain_ms=$(printf "%.1f" "$(echo "($(date +%s.%N) - $begin) * 1000" | bc)")
    echo "setting $setting run $r: $result drain_ms=$drain_ms load=$(cut -d' ' -f1 /proc/loadavg)" |
      tee -a "$work/runs"
    stop_relay
  done
  r=$((r + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

for setting in $settings; do
  for measure in send_ms drain_ms cpu_ms; do
    grep "^setting $setting run" "$work/runs" | tr ' ' '\n' | sed -n "s/^$measure=//p" | sort -n |
      awk -v label="setting $setting $measure" '{ v[NR] = $1 } END {
        if (NR) printf "%s: median %.0f of %d (%s)\n", label, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, NR,
          v[1] "-" v[NR] }'
  done
done
