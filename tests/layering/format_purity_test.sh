#!/usr/bin/env bash
# Fails when a source of the format layer reaches the system or the console: the environment,
# files, streams of the C library or iostreams, the console interface, or a platform header.
# Usage: format_purity_test.sh FORMAT_FOLDER
set -uo pipefail
folder=$1
forbidden=(
  'getenv|setenv|putenv|environ\b'
  '#include <(fstream|iostream|cstdio|stdio\.h|filesystem|unistd\.h|fcntl\.h|windows\.h)>'
  '\b(fopen|freopen|printf|fprintf|puts|std::cout|std::cerr|std::clog|std::filesystem|std::ifstream|std::ofstream)\b'
  '#include "(console|platform|text_convert|messages)\.h"'
  '\bConsole\b|\bplatform::'
)
shopt -s nullglob
sources=("$folder"/*.h "$folder"/*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "FAIL: no sources in $folder"; exit 1
fi
status=0
for pattern in "${forbidden[@]}"; do
  # Comments may name what the layer does not do.
  hits=$(grep -nE "$pattern" "${sources[@]}" | grep -vE '^[^:]+:[0-9]+:\s*//')
  if [ -n "$hits" ]; then
    echo "FAIL: the format layer reaches past its bytes ($pattern):"; echo "$hits"; status=1
  fi
done
[ $status -eq 0 ] && echo "ok: ${#sources[@]} sources of $folder see only bytes"
exit $status
