#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang with libFuzzer, ASan and UBSan) and runs each
# for SECONDS (default 60) over its corpus, as many at once as half the machine's cores allow.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs land in build-fuzz/fuzz/found/<target>/, crashes beside them (crash-*); a log per
# target in build-fuzz/fuzz/logs/. Each target's last libFuzzer lines (executions, cov, ft) are
# printed at the end. To keep what a run found in the repository's corpus, minimised:
#   build-fuzz/fuzz/TARGET -merge=1 fuzz/corpus/TARGET build-fuzz/fuzz/found/TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(item_reader_fuzz line_input_fuzz key_decoder_fuzz screen_filter_fuzz
           tune_compiler_fuzz tune_info_fuzz)
  for extra in fuzz/*_fuzz.cpp; do
    name=$(basename "$extra" .cpp)
    [[ " ${targets[*]} " == *" $name "* ]] || targets+=("$name")
  done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build-fuzz/fuzz
mkdir -p "$out/logs"
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -ge 1 ] || parallel=1
running=0
for target in "${targets[@]}"; do
  mkdir -p "$out/found/$target"
  echo "== $target for ${seconds}s"
  "$out/$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/found/$target/" \
    "$out/found/$target" "fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
for target in "${targets[@]}"; do
  log="$out/logs/$target.log"
  echo "== $target"
  grep -E '^#[0-9]+[[:space:]]+DONE|^Done' "$log" | tail -2 || true
  found=$(find "$out/found/$target" -maxdepth 1 -name 'crash-*' -o -name 'timeout-*' \
            -o -name 'oom-*' -o -name 'leak-*' | tr '\n' ' ')
  if [ -n "$found" ]; then
    echo "   FOUND: $found"
    grep -m1 -E 'invariant broken|ERROR: ' "$log" || true
    status=1
  fi
done
exit $status
