#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Usage: install_deps.sh [--build] [--list] [package...]
#   no package and no --build: everything the build and the tests need
#   --build: what building the program needs (the quick start, README's install section)
#   --list: print the chosen package names, one a line, and install nothing
set -euo pipefail

build_packages=(cmake ninja-build g++ zlib1g-dev nettle-dev
  libfltk1.3-dev libx11-dev)      # the launcher window, which includes FL/x.H and links libX11
all_packages=("${build_packages[@]}" clang libclang-rt-14-dev libgtest-dev valgrind
  xvfb xdotool xclip imagemagick  # the launcher window's test on a virtual display
  dpkg-dev file)                  # the .deb's Depends, by dpkg-shlibdeps

packages=()
list=0
for arg in "$@"; do
  case $arg in
    --build) packages+=("${build_packages[@]}") ;;
    --list) list=1 ;;
    -*) echo "usage: $0 [--build] [--list] [package...]" >&2; exit 2 ;;
    *) packages+=("$arg") ;;
  esac
done
if [ "${#packages[@]}" -eq 0 ]; then packages=("${all_packages[@]}"); fi
if [ "$list" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
