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
# The fuzz targets (when clang is there) are built first and run by the suite's own ctest,
# beside the tests that spend their time waiting on servers. YORUKANA_RUN_FUZZ=0 leaves
# them out (CI runs them once, not once per preset).
if [[ "${YORUKANA_RUN_FUZZ:-1}" != 0 ]] && command -v clang++ >/dev/null 2>&1; then
  "$top/scripts/fuzz.sh" --build-only
  export YORUKANA_FUZZ_TREE="$top/build/fuzz"
fi
# One job more than there are cores: many tests spend their time waiting on the mail
# servers they started, and a third job uses that time.
exec ctest --preset "$preset" --output-on-failure -j"$(( $(nproc) + 1 ))"
