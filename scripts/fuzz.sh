#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and lets ctest run each of them
# for a short, fixed time. Without clang it says so and does nothing.
#   scripts/fuzz.sh [seconds per target]     (default 10)
#   scripts/fuzz.sh --build-only [seconds]   builds them only; test.sh runs them in the
#                                            suite's own ctest run
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
run=1
if [[ "${1:-}" == --build-only ]]; then
  run=0
  shift
fi
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz targets not run"
  exit 0
fi
seconds=${1:-10}
cmake -S "$top" -B "$top/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DYORUKANA_WERROR=ON -DYORUKANA_FUZZ=ON \
  -DYORUKANA_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$top/build/fuzz" -j"$(nproc)" --target fuzz_targets
if ((run)); then
  ctest --test-dir "$top/build/fuzz" -L fuzz --output-on-failure -j"$(nproc)"
fi
