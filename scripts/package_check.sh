#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack` make of a built tree (default build-gcc): only the
# program and its README, a program that runs, and a .deb whose Depends dpkg-shlibdeps filled.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-gcc}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The help line proves the installed file is a working program, not just a file in place.
check_runs() {
  local program=$1 out
  out=$("$program" -h a b 2>&1) || fail "$program -h a b exited with $?"
  grep -qF 'Usage: [option] <File.arc> <OutputFolder>' <<<"$out" || fail "$program -h printed no usage: $out"
  if grep -q 'Error' <<<"$out"; then fail "$program -h reported an error: $out"; fi
}

# Before the program runs: it writes its Readme.txt beside itself.
check_tree() {
  local root=$1 bin=$2 doc=$3
  local programs
  programs=$(ls -A "$root/$bin")
  [ "$programs" = Zantobel_ARC_Tool ] || fail "$root/$bin holds more or less than the program:" "${programs//$'\n'/ }"
  [ -s "$root/$doc/README.md" ] || fail "no $doc/README.md in $root"
  check_runs "$root/$bin/Zantobel_ARC_Tool"
}

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
check_tree "$tmp/prefix" bin share/doc/zantobel-arc-tool

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >/dev/null
debs=("$tmp"/deb/zantobel-arc-tool_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single zantobel-arc-tool .deb"; fi
deb=${debs[0]}
dpkg-deb -c "$deb" | awk '{print $NF}' | grep -qx './usr/bin/Zantobel_ARC_Tool' || fail "$deb lacks usr/bin/Zantobel_ARC_Tool"
[ "$(dpkg-deb -f "$deb" Package)" = zantobel-arc-tool ] || fail "$deb is not named zantobel-arc-tool"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 zlib1g libnettle8; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "$deb does not depend on $package: Depends: $depends"
done
dpkg-deb -x "$deb" "$tmp/root"
check_tree "$tmp/root" usr/bin usr/share/doc/zantobel-arc-tool

echo "$(basename "$deb") installs and runs; Depends: $depends"
