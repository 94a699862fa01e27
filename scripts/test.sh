#!/usr/bin/env bash
# Builds Brellix twice (the default build, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both (but the DOSBox runs in the asan one:
# the DOS programs have their own flags in every build); then lays out the Debian package from
# the default build's tree, checks it with lintian and tries it (scripts/package.sh --test). First of all, in a moment,
# that every include runs down the layers (scripts/check_layers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== layers"
scripts/check_layers.sh
source scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

source scripts/ci_settings.sh
for preset in default asan; do
  echo "== $preset build"
  # The tests are what this is for: a tree without GoogleTest stops here, saying so.
  cmake --preset "$preset" -DBRELLIX_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$test_jobs"
done
echo "== Debian package"
scripts/package.sh --test
