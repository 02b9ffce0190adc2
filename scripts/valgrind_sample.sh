#!/usr/bin/env bash
# Exports the shipped sample archive and imports it back under valgrind's memcheck: no error,
# no leak. Usage: scripts/valgrind_sample.sh BUILD_DIR (a build without sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."

tool="$(pwd)/${1:?build folder}/Zantobel_ARC_Tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp samples/sample.arc "$work/sample.arc"

memcheck() {
  # Blocks still reachable at exit belong to libraries' own singletons (the window toolkit
  # makes its display device before main); every other kind is a leak and fails the run.
  valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible "$tool" "$@" >"$work/out.txt"
  grep -qx "Done." "$work/out.txt" || { cat "$work/out.txt"; return 1; }
}

(cd "$work" && memcheck -e sample.arc sample && memcheck -i sample.arc sample)
test -s "$work/sample.arc.NEW"
echo "valgrind: export and import of samples/sample.arc clean"
