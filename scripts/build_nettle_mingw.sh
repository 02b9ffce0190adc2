#!/usr/bin/env bash
# Cross-builds a static nettle for the Windows program into <prefix> (default build-win/nettle)
# from Debian's source package, since Debian ships no nettle built for mingw-w64. A prefix
# that already holds this build is kept: a second run downloads and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build-win/nettle}")
suite=bookworm
# The program uses Blowfish alone, which nettle has no assembly for; without assembly,
# configure needs no m4.
options=(--host=x86_64-w64-mingw32 --disable-shared --enable-static --disable-public-key
  --disable-documentation --disable-assembler)
stamp="$prefix/built-with"
want="nettle of Debian $suite: ${options[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi

# gcc: configure insists on a compiler for the build machine too.
bash scripts/install_deps.sh gcc-mingw-w64-x86-64-posix gcc make
start=$SECONDS
work="$prefix-build"
rm -rf "$work" "$prefix"
mkdir -p "$work/lists/partial" "$work/cache" "$work/download" "$work/source"

# apt with sources, lists and caches of its own, so that the machine's apt stays as it was;
# the update hooks of the machine's configuration concern its own lists only.
echo "deb-src http://deb.debian.org/debian $suite main" >"$work/sources.list"
cat >"$work/apt.conf" <<EOF
Dir::Etc::sourcelist "$work/sources.list";
Dir::Etc::sourceparts "-";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
# As root apt downloads as _apt, which must be able to write there.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work/download"; fi
apt-get -c "$work/apt.conf" -qq update
(cd "$work/download" && apt-get -c "$work/apt.conf" -qq source --download-only nettle)
dsc=("$work"/download/nettle_*.dsc)
tarball=("$work"/download/nettle_*.orig.tar.*)
echo "nettle: building $(basename "${dsc[0]}" .dsc) for mingw-w64 into $prefix"
# Debian's only patch turns -fpic into -fPIC for hosts other than mingw-w64.
tar -xf "${tarball[0]}" -C "$work/source" --strip-components=1

# The compiler of the program (cmake/mingw-w64-x86_64.cmake).
log="$work/build.log"
if ! (cd "$work/source" &&
  ./configure "${options[@]}" --prefix="$prefix" --libdir="$prefix/lib" CC=x86_64-w64-mingw32-gcc-posix &&
  make -j "$(nproc)" libnettle.a &&
  make install-headers install-static) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "FAIL: nettle did not build; see $log" >&2
  exit 1
fi
# configure adds -ggdb3, whose debug information would otherwise end up in the .exe.
x86_64-w64-mingw32-strip --strip-debug "$prefix/lib/libnettle.a"
echo "$want" >"$stamp"
rm -rf "$work"
echo "nettle: downloaded and built in $((SECONDS - start)) s"
