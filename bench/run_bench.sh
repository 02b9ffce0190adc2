#!/usr/bin/env bash
# Builds a Release configuration in build-bench/ and runs the export and import benchmark on
# four archive shapes: many small entries; a large archive, with the update row; and one big
# entry of random bytes, then of text. Extra arguments go to every run (for example
# --repeat 5). ZARC_BENCH_BIG_MIB sets the big entry's MiB (default 1024; 64 for a quick run).
# With --against COMMIT first (once or more), that commit's program is built and timed in the
# same rounds, so that a change is measured against the code before it.
set -euo pipefail

cd "$(dirname "$0")/.."

big_mib=${ZARC_BENCH_BIG_MIB:-1024}

# Each --against COMMIT builds that commit's program in build-bench-ref/<commit>/.
references=()
while [ "${1:-}" = --against ]; do
  [ $# -ge 2 ] || { echo "usage: bench/run_bench.sh [--against COMMIT]... [zarc_bench options]" >&2; exit 2; }
  commit=$(git rev-parse --short "$(git rev-parse --verify "$2^{commit}")")
  shift 2
  ref=build-bench-ref/$commit
  rm -rf "$ref/src"
  mkdir -p "$ref/src"
  git archive "$commit" | tar -x -C "$ref/src"
  cmake -S "$ref/src" -B "$ref/build" -DCMAKE_BUILD_TYPE=Release -DZARC_TESTS=OFF >/dev/null
  cmake --build "$ref/build" --target Zantobel_ARC_Tool >/dev/null
  references+=(--reference-tool "$ref/build/Zantobel_ARC_Tool")
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZARC_TESTS=OFF >/dev/null
cmake --build build-bench --target zarc_bench Zantobel_ARC_Tool >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zarc_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-bench/CMakeCache.txt)
echo "commit    $(git rev-parse --short HEAD 2>/dev/null || echo unknown), $("$compiler" --version | head -n 1)"
echo "machine   $(uname -sm), $(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') CPUs"
echo

set -- ${references[@]+"${references[@]}"} "$@"

echo "== 32767 small entries"
./build-bench/zarc_bench --entries 32767 --total-mib 32 --workdir "$work/small" \
  --tool build-bench/Zantobel_ARC_Tool "$@"
echo

echo "== 250 MiB in 3000 entries, and -u after editing three files"
./build-bench/zarc_bench --entries 3000 --total-mib 250 --update --workdir "$work/large" \
  --tool build-bench/Zantobel_ARC_Tool "$@"
echo

for content in random text; do
  echo "== one entry of $big_mib MiB, $content"
  ./build-bench/zarc_bench --big-entry-mib "$big_mib" --content "$content" --workdir "$work/big-$content" \
    --tool build-bench/Zantobel_ARC_Tool "$@"
  echo
done
