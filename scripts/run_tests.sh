#!/usr/bin/env bash
# Builds with warnings as errors and runs every test: once with g++, once with clang++ under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
jobs=$(nproc)
# No test may open a window on the desktop: the launcher window's test starts its own display.
unset DISPLAY

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DZARC_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

echo "== g++, warnings as errors"
CXX=g++ run_suite build-gcc -DCMAKE_BUILD_TYPE=Release

echo "== quick start on a fresh machine: the packages the build used"
bash scripts/run_sample.sh
bash scripts/check_build_packages.sh build

echo "== install and Debian package of the g++ build"
bash scripts/package_check.sh build-gcc

echo "== valgrind: export and import of the sample"
bash scripts/valgrind_sample.sh build-gcc

echo "== clang++, AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CXX=clang++ run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARC_SANITIZE=ON

# Before the last suite, so that a test runner's summary still closes the output.
echo "== clang++, libFuzzer targets, 20 s each"
bash fuzz/run_fuzzers.sh 20 build-fuzz

echo "== clang++, ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
CXX=clang++ run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARC_TSAN=ON

echo "== Windows: mingw-w64 cross-build; end-to-end suite and launcher window under wine"
bash scripts/wine_tests.sh
