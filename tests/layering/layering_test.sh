#!/usr/bin/env bash
# Builds each layering probe: a probe whose name ends in _control must compile; every other
# must fail because its header is not found, not for another reason.
# Usage: layering_test.sh CMAKE BUILD_DIR NAME:HEADER...
set -uo pipefail
cmake=$1 build=$2
shift 2
status=0
for probe in "$@"; do
  name=${probe%%:*} header=${probe#*:}
  output=$("$cmake" --build "$build" --target "$name" 2>&1)
  built=$?
  if [[ $name == *_control ]]; then
    if [ $built -ne 0 ]; then
      echo "FAIL: $name should compile:"; echo "$output"; status=1
    fi
  elif [ $built -eq 0 ]; then
    echo "FAIL: $name compiled: the layer sees $header"; status=1
  elif ! grep -Eq "$header.*(No such file|not found)" <<<"$output"; then
    echo "FAIL: $name failed for another reason than a missing $header:"; echo "$output"; status=1
  else
    echo "ok: $name does not see $header"
  fi
done
exit $status
