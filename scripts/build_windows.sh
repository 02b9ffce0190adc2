#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 into <folder>/Zantobel_ARC_Tool.exe (default
# build-win), checks that it needs no DLL beyond those every Windows has, and packs it with its
# README into <folder>/zantobel-arc-tool-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}

bash scripts/install_deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev unzip
bash scripts/build_nettle_mingw.sh "$dir/nettle"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZARC_WERROR=ON -DZARC_MINGW_PREFIXES="$(realpath "$dir/nettle")" >/dev/null
cmake --build "$dir" -j "$(nproc)"

exe="$dir/Zantobel_ARC_Tool.exe"
# zlib1.dll, libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll here would mean a
# library was linked dynamically after all.
system_dlls='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|comdlg32|comctl32|windowscodecs|advapi32|msvcrt)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$exe imports:" $imports
foreign=$(printf '%s\n' "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
if [ -n "$foreign" ]; then
  echo "FAIL: $exe needs DLLs that Windows does not have:" $foreign >&2
  exit 1
fi

# A zip left by an earlier version must not pass for this one.
rm -f "$dir"/zantobel-arc-tool-*-win64.zip
cpack --config "$dir/CPackConfig.cmake" -G ZIP -B "$dir" >/dev/null
zips=("$dir"/zantobel-arc-tool-*-win64.zip)
zip=${zips[0]}
[ -f "$zip" ] || { echo "FAIL: cpack made no zantobel-arc-tool zip in $dir" >&2; exit 1; }
listing=$(unzip -Z1 "$zip")
programs=$(grep -i '\.exe$' <<<"$listing" | sed 's|^[^/]*/||' || true)
if [ "$programs" != Zantobel_ARC_Tool.exe ] || ! grep -qx '[^/]*/README\.md' <<<"$listing"; then
  echo "FAIL: $zip should hold Zantobel_ARC_Tool.exe, no other program, and README.md; it holds:" $listing >&2
  exit 1
fi
echo "$zip:" $listing
