#!/usr/bin/env bash
# Sets the machine up, builds, creates the store when it is missing and starts the program.
#   ./run.sh            the desktop program
#   ./run.sh cli ARGS   the command-line companion with ARGS
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" default
bin="$top/build/default/src/app"
if [[ "${1:-}" == cli ]]; then
  shift
  exec "$bin/yorukana-cli" "$@"
fi
"$bin/yorukana-cli" init --if-missing "$@" >/dev/null
exec "$bin/yorukana" "$@"
