#!/usr/bin/env bash
# The checks beyond scripts/test.sh, run by CI after it: every program and test built with
# ThreadSanitizer and the tests run (all but the DOSBox runs, whose threads are DOSBox's), then
# the fuzz targets built with clang and each run briefly over its corpus (a regression run).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

jobs=$(nproc)
for preset in tsan fuzz; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
