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

# A new build tree is made with Ninja, which schedules the whole build as one graph (recursive
# make took a fifth longer for the default build on 2 cores); a tree that exists keeps the
# generator it was made with (CMake cannot change it), and a caller's own CMAKE_GENERATOR wins.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

jobs=$(nproc)
# The tests mostly wait (on pseudo-terminals, timers, DOSBox, the browser: a fifth of 2 cores
# at one test per core), so four run at a time per core, up to 16; those that need the machine
# to themselves say so (RUN_SERIAL, RESOURCE_LOCK).
test_jobs=$((jobs * 4))
[ "$test_jobs" -gt 16 ] && test_jobs=16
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
