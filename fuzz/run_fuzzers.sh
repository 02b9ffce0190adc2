#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed number of seconds.
# Usage: fuzz/run_fuzzers.sh SECONDS [BUILD_DIR]. Findings are kept as crash-*/oom-*/timeout-*
# files in BUILD_DIR/fuzz-findings; the corpus grows in BUILD_DIR/fuzz-corpus across runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?seconds per target}
dir=${2:-build-fuzz}
targets=(fuzz_arc_table fuzz_gmd_export fuzz_gmd_import fuzz_arc_roundtrip)

CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARC_WERROR=ON \
  -DZARC_FUZZ=ON -DZARC_TESTS=OFF -DZARC_GUI=OFF >/dev/null
cmake --build "$dir" --target zarc_fuzzers -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/fuzz-findings"
failed=0
for target in "${targets[@]}"; do
  corpus="$dir/fuzz-corpus/$target"
  mkdir -p "$corpus"
  log="$dir/fuzz-findings/$target.log"
  # The whole round trip writes files for every input: shorter inputs keep it quick.
  max_len=65536
  [ "$target" = fuzz_arc_roundtrip ] && max_len=4096
  if "$dir/fuzz/$target" "$corpus" "$dir/fuzz-seeds/$target" -dict=fuzz/zarc.dict \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=30 -rss_limit_mb=1536 -malloc_limit_mb=1024 \
      -artifact_prefix="$dir/fuzz-findings/$target-" -print_final_stats=1 >"$log" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "$target: FINDING (log: $log)"
    tail -n 40 "$log"
    failed=1
  fi
done
exit "$failed"
