#!/usr/bin/env bash
# Checks that `scripts/install_deps.sh --build` installs every Debian package a build of the program used.
# Usage: check_build_packages.sh <build-dir>, a Ninja build of Zantobel_ARC_Tool as scripts/run_sample.sh makes it.
set -euo pipefail
set -f  # word lists below are split unquoted; none is a pattern
if [ "$#" -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(realpath -m "$1")
cd "$(dirname "$0")/.."
target=Zantobel_ARC_Tool
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The set checked must be the one the quick start installs.
grep -qx 'bash scripts/install_deps.sh --build' scripts/run_sample.sh ||
  fail "scripts/run_sample.sh does not run 'bash scripts/install_deps.sh --build'"
build_list=$(bash scripts/install_deps.sh --build --list)
mapfile -t build_set <<<"$build_list"

# The files the build used, outside the source and build trees.
sources=$(sed -n "s/^CMAKE_HOME_DIRECTORY:INTERNAL=//p" "$build/CMakeCache.txt" 2>/dev/null || true)
if [ ! -f "$build/build.ninja" ] || [ -z "$sources" ]; then
  fail "$build is no CMake Ninja build folder"
  exit 1
fi
outside_trees() { [[ $1 != "$sources"/* && $1 != "$build"/* ]]; }
inputs=$(ninja -C "$build" -t inputs "$target")
mapfile -t objects < <(grep '\.o$' <<<"$inputs" || true)
[ "${#objects[@]}" -gt 0 ] || { fail "$target has no object files in $build"; exit 1; }
used=()
while IFS= read -r path; do
  [[ $path = /* ]] || path=$build/$path
  used+=("$path")
done < <(ninja -C "$build" -t deps "${objects[@]}" | sed -n 's/^    //p')
[ "${#used[@]}" -gt 0 ] || { fail "no headers recorded in $build: build $target there first"; exit 1; }

# Every absolute path in the program's commands (compiler, ar, cmake, the libraries linked)...
commands=$(ninja -C "$build" -t commands "$target")
for word in $commands; do
  if [[ $word = /* ]] && [ -f "$word" ]; then used+=("$word"); fi
done
# ...the libraries of its -l flags and those g++ links by itself, found as the compiler finds them...
link=$(grep -E -- "-o $target( |\$)" <<<"$commands") || { fail "no link command of $target"; exit 1; }
compiler=
libs=()
for word in $link; do
  if [ -z "$compiler" ] && [[ $word = /* ]]; then compiler=$word; fi
  if [[ $word = -l?* ]]; then libs+=("${word#-l}"); fi
done
[ -n "$compiler" ] || { fail "no compiler in the link command of $target"; exit 1; }
for lib in "${libs[@]}" stdc++ m c; do
  file=$("$compiler" -print-file-name="lib$lib.so")
  [[ $file = /* ]] || file=$("$compiler" -print-file-name="lib$lib.a")
  if [[ $file = /* ]]; then used+=("$file"); else fail "$compiler finds no library for -l$lib"; fi
done
# ...and the files of the cache entries the project reads. FindX11's other X11_* entries are
# optional parts the program does not use; directories are covered by the headers inside them.
while IFS= read -r path; do
  if [ -f "$path" ]; then used+=("$path"); fi
done < <(sed -nE 's/^(CMAKE_MAKE_PROGRAM|CMAKE_CXX_COMPILER|NETTLE_[A-Z_]+|ZLIB_[A-Z_]+|FLTK_[A-Z_]+|X11_X11_[A-Z_]+):(FILEPATH|PATH)=(\/.*)$/\3/p' \
  "$build/CMakeCache.txt")

# Each file as given (without ..) and with its symlinks resolved, in one list per file.
mapfile -t given < <(realpath -ms -- "${used[@]}")
mapfile -t resolved < <(realpath -m -- "${used[@]}")
declare -A seen=()
files=()
candidates=()
for i in "${!used[@]}"; do
  file=${given[$i]}
  if ! outside_trees "$file" || ! outside_trees "${resolved[$i]}"; then continue; fi
  [ -z "${seen[$file]:-}" ] || continue
  seen[$file]=1
  files+=("$file")
  list=$file
  [ "${resolved[$i]}" = "$file" ] || list+=" ${resolved[$i]}"
  # dpkg knows the files of a merged /usr by either name: /lib/x/libz.so.1 or /usr/lib/x/libz.so.1.
  for path in $list; do
    if [[ $path =~ ^/usr(/(s?bin|lib[^/]*)/.*)$ ]]; then list+=" ${BASH_REMATCH[1]}"; fi
  done
  candidates+=("$list")
done

# The owning packages, from one dpkg -S over every name.
declare -A owners=()
mapfile -t names < <(tr ' ' '\n' <<<"${candidates[*]}" | sort -u)
while IFS= read -r line; do
  case $line in "diversion by "* | "local diversion "*) continue ;; esac
  path=/${line#*: /}
  packages=()
  IFS=', ' read -ra found <<<"${line%%: /*}"
  for package in "${found[@]}"; do packages+=("${package%%:*}"); done
  owners[$path]=${packages[*]}
done < <(dpkg -S "${names[@]}" 2>/dev/null || true)

# The installed packages: their dependencies, the virtual packages they provide, and those every
# Debian machine has (Essential: yes, Priority: required).
declare -A installed=() depends=() providers=()
everywhere=()
while IFS=';' read -r state package essential priority provides deps; do
  [ "$state" = installed ] || continue
  installed[$package]=1
  depends[$package]+="$deps,"
  IFS=',' read -ra virtuals <<<"$provides"
  for virtual in "${virtuals[@]}"; do
    if [ -n "$virtual" ]; then providers[$virtual]+=" $package"; fi
  done
  if [ "$essential" = yes ] || [ "$priority" = required ]; then everywhere+=("$package"); fi
done < <(dpkg-query -W -f='${db:Status-Status};${Package};${Essential};${Priority};${Provides};${Depends},${Pre-Depends}\n' |
  sed -e 's/([^)]*)//g' -e 's/:[a-z0-9]*//g' -e 's/ //g')

# A name in a dependency stands for the installed package of that name and every installed provider.
resolve() {
  local name=$1
  if [ -n "${installed[$name]:-}" ]; then echo "$name"; fi
  local found
  read -ra found <<<"${providers[$name]:-}"
  if [ "${#found[@]}" -gt 0 ]; then printf "%s\n" "${found[@]}"; fi
}

# The closure over Depends and Pre-Depends; of alternatives `a | b`, every installed one.
declare -A closure=()
queue=("${everywhere[@]}")
for name in "${build_set[@]}"; do
  mapfile -t packages < <(resolve "$name")
  [ "${#packages[@]}" -gt 0 ] || fail "scripts/install_deps.sh --build names $name, which is not installed here"
  queue+=("${packages[@]}")
done
while [ "${#queue[@]}" -gt 0 ]; do
  package=${queue[-1]}
  unset 'queue[-1]'
  [ -z "${closure[$package]:-}" ] || continue
  closure[$package]=1
  IFS=',|' read -ra alternatives <<<"${depends[$package]:-}"
  for name in "${alternatives[@]}"; do
    [ -n "$name" ] || continue
    mapfile -t packages < <(resolve "$name")
    queue+=("${packages[@]}")
  done
done

# Every file needs an owner in the closure under one of its names; one line per missing package.
declare -A missing=() used_packages=()
for i in "${!files[@]}"; do
  owned=0
  for path in ${candidates[$i]}; do
    [ -n "${owners[$path]:-}" ] || continue
    owned=1
    covered=0
    for package in ${owners[$path]}; do
      used_packages[$package]=1
      [ -z "${closure[$package]:-}" ] || covered=1
    done
    if [ "$covered" -eq 0 ]; then
      package=${owners[$path]}
      package=${package// / or }
      [ -n "${missing[$package]:-}" ] || missing[$package]=${files[$i]}
    fi
  done
  [ "$owned" -eq 1 ] || fail "the build used ${files[$i]}, which no installed Debian package owns"
done
if [ "${#missing[@]}" -gt 0 ]; then
  mapfile -t packages < <(printf "%s\n" "${!missing[@]}" | sort)
  for package in "${packages[@]}"; do
    fail "the build used ${missing[$package]} from $package, which scripts/install_deps.sh --build does not install"
  done
fi
if [ "$status" -eq 0 ]; then
  echo "OK: the ${#files[@]} files the build of $target used outside its trees come from ${#used_packages[@]}" \
    "packages, all installed by scripts/install_deps.sh --build (${#build_set[@]} packages, ${#closure[@]}" \
    "with their dependencies and those every Debian machine has)"
fi

# README's install section lists the build set: each package name appears as `name`.
readme_missing=()
for package in "${build_set[@]}"; do
  grep -qF -- "\`$package\`" README.md || readme_missing+=("$package")
done
if [ "${#readme_missing[@]}" -gt 0 ]; then
  fail "README.md does not name these packages of scripts/install_deps.sh --build as \`name\`: ${readme_missing[*]}"
else
  echo "OK: README.md names each of the ${#build_set[@]} packages of scripts/install_deps.sh --build"
fi
exit "$status"
