#!/usr/bin/env bash
# The web console's end-to-end tests, run by ctest:
#   run.sh BRELLIX_WEB CALLDOOR BRELLIX_CONSOLE TUNES_DIR OUT_DIR
# Needs Node.js and Chromium (scripts/deps.sh installs both); without either it says so and
# exits 77, which ctest counts as skipped. Playwright (npm's playwright-core, pinned in
# package-lock.json) is installed here with `npm ci` on the first run. Screenshots and the door
# directories are left in OUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
  echo "SKIPPED: Node.js is not installed (scripts/deps.sh installs nodejs); the browser tests did not run"
  exit 77
fi
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "SKIPPED: Chromium is not installed (scripts/deps.sh installs chromium); the browser tests did not run"
  exit 77
fi
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
out=$(realpath -m "$5")
rm -rf "$out"
mkdir -p "$out"
BRELLIX_WEB=$(realpath "$1") BRELLIX_CALLDOOR=$(realpath "$2") BRELLIX_CONSOLE=$(realpath "$3")
BRELLIX_TUNES=$(realpath "$4")
export BRELLIX_WEB BRELLIX_CALLDOOR BRELLIX_CONSOLE BRELLIX_TUNES BRELLIX_E2E_OUT=$out CHROMIUM=$chromium
cd "$here"
# BRELLIX_E2E_FILES, when set, names the test files to run (the ThreadSanitizer build runs
# those that drive the server's threads and connections, not the page's own layout and sounds).
files=${BRELLIX_E2E_FILES:-browser.test.mjs page.test.mjs security.test.mjs attack.test.mjs server.test.mjs tools.test.mjs trust.test.mjs notes.test.mjs}
# shellcheck disable=SC2086  # a list of file names
# BRELLIX_E2E_CONCURRENCY files at once (4 unless set; ctest sets it per build): each starts its
# own brellix-web (on a free port) and door directories, and most of a file's time is spent
# waiting on them, so four take half the time one after another does on 2 cores (more gain
# nothing: the longest file is the floor).
# A file still running after 5 minutes fails, named, with the others' results (a wait with no
# deadline would otherwise hold the run until ctest's timeout ends it all without a word).
exec node --test --test-concurrency="${BRELLIX_E2E_CONCURRENCY:-4}" --test-timeout=300000 \
  --test-reporter=spec $files
