#!/usr/bin/env bash
# One fuzz target's regression run: every seed in CORPUS once, then a fixed number of mutations
# from a fixed seed. New inputs and crash files go to SCRATCH, never into the repository.
#   regression.sh TARGET CORPUS SCRATCH [RUNS]
set -euo pipefail
target=$1 corpus=$2 scratch=$3 runs=${4:-${BRELLIX_FUZZ_RUNS:-1000}}
rm -rf "$scratch"
mkdir -p "$scratch/new"
exec "$target" -seed=1 -runs="$runs" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch/new" "$corpus"
