#!/usr/bin/env bash
# Sets the machine up, builds with warnings as errors and runs every test.
#   ./test.sh           the default build
#   ./test.sh asan      the same tests under AddressSanitizer and UBSan
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
preset=${1:-default}
"$top/scripts/setup.sh" "$preset"
export QT_QPA_PLATFORM=offscreen
cd "$top"
exec ctest --preset "$preset" --output-on-failure -j"$(nproc)"
