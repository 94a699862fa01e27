#!/usr/bin/env bash
# The checks beyond scripts/test.sh, run by CI after it: every program and test built with
# ThreadSanitizer and the tests run, then the fuzz targets built with clang and each run briefly
# over its corpus (a regression run). The tsan run leaves out the DOSBox runs (their threads are
# DOSBox's), the several-nodes test (processes racing for PAGE.DAT's lock, with a deadline that
# the sanitizer's slowness can pass) and the short soak (whose flat-memory check the
# sanitizer's own growing history would fail); the benchmarks are not built there. It also
# leaves out the serial-line door's end-signal runs (Signals/EndSignal): ThreadSanitizer holds a
# signal that comes as the door enters its wait until the thread's next intercepted call, so a
# loaded machine sees the door outlive the test's deadline (asleep in its first poll, the
# end-signal pipe in the set and empty: the door's handler never ran). The door's own build
# cannot lose such a signal: the handler writes a pipe that is never drained and every wait
# polls it, and 600 runs on two loaded cores all ended at once. Those runs pass in the default
# and asan builds, and the stdio and socket doors' signal tests still run here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

source scripts/ci_settings.sh
for preset in tsan fuzz; do
  echo "== $preset build"
  # The tests are what this is for: a tree without GoogleTest stops here, saying so.
  cmake --preset "$preset" -DBRELLIX_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  rm -f build-tsan/tsan-reports/report*
  # The fuzz runs use their core throughout: one at a time per core.
  [ "$preset" = fuzz ] && test_jobs=$jobs
  ctest --preset "$preset" -j "$test_jobs"
done

# A race in a program started by a program under test (a tune program the door runs) ends that
# program with a report but may fail no test: every report fails the check.
if compgen -G "build-tsan/tsan-reports/report*" >/dev/null; then
  cat build-tsan/tsan-reports/report*
  echo "ThreadSanitizer reported the races above" >&2
  exit 1
fi
