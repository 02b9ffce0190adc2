#!/usr/bin/env bash
# The Windows build under wine: cross-builds the .exe (scripts/build_windows.sh), then runs its
# end-to-end suite and the launcher window's test against it with one persistent wineserver.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install_deps.sh cmake ninja-build g++ zlib1g-dev nettle-dev libgtest-dev \
  wine wine64 fonts-wine xvfb xdotool imagemagick
bash scripts/build_windows.sh build-win

# A prefix of our own; no menu entries, no Mono or Gecko installers.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# One persistent server, warmed once: the services it starts then hold none of the tests'
# output pipes, and no test waits seconds for a server to start or to stop.
start=$SECONDS
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # a server an earlier run of this script left for the prefix
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
echo "wine prefix ready in $((SECONDS - start)) s"

cmake -S . -B build-wine -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARC_WERROR=ON -DZARC_GUI=OFF \
  -DZARC_WINDOWS_EXE="$PWD/build-win/Zantobel_ARC_Tool.exe" >/dev/null
cmake --build build-wine --target zarc_windows_e2e_tests -j "$jobs"
ctest --test-dir build-wine -L wine -j "$jobs" --output-on-failure --timeout 240
