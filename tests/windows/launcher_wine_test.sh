#!/usr/bin/env bash
# The Windows launcher window under wine on a virtual display: it opens with its caption and
# picture, the link reacts to the mouse and opens its address, Export runs through the native
# dialogs, the close box ends the program. Screenshots stay in the artefact folder.
# Usage: launcher_wine_test.sh <Zantobel_ARC_Tool.exe> <source dir> <artefact dir>
set -euo pipefail

mkdir -p "$3"
exe=$(realpath "$1") source_dir=$(realpath "$2") artefacts=$(realpath "$3")
background="$source_dir/src/gui/launcher_background.jpg"
export WINEDEBUG=-all

fail() {
  echo "FAIL: $*" >&2
  for f in stdout stderr; do
    [ -s "$tmp/$f" ] && { echo "--- $f" >&2; cat "$tmp/$f" >&2; }
  done
  exit 1
}
step() { echo "== $*"; }

for command in wine Xvfb xdotool import compare; do
  command -v "$command" >/dev/null || fail "$command is missing; run bash scripts/wine_tests.sh"
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

wait_for() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.2
  done
}
window_of() { xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
differing() { compare -metric AE -fuzz "${4:-12%}" "$1[$3]" "$2[$3]" null: 2>&1 >/dev/null | cut -d' ' -f1 || true; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
pids+=($!)
wait_for "the virtual display" 20 test -s "$tmp/display"
export DISPLAY=":$(head -n 1 "$tmp/display")"
# wine's browser hands web addresses to xdg-open: this one records them.
mkdir -p "$tmp/bin" "$tmp/work/out"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$tmp/opened" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export PATH="$tmp/bin:$PATH"
cp "$exe" "$tmp/work/Zantobel_ARC_Tool.exe"
cp "$source_dir/samples/sample.arc" "$tmp/work/sample.arc"
title="Zantobel ARC Tool"

# start: the program without arguments, its output in files, no input (ENTER is end of input).
start() {
  (cd "$tmp/work" && exec wine ./Zantobel_ARC_Tool.exe >"$tmp/stdout" 2>"$tmp/stderr" </dev/null) &
  tool=$!
  pids+=("$tool")
  wait_for "the window captioned '$title'" 60 has_window "$title"
  wid=$(window_of "$title")
  sleep 1  # the first paint
}
finish() {
  wait_for "the program to end" 60 ended "$tool"
  local code=0
  wait "$tool" || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code"
}
# wine's lines end in CR LF.
banner=$(printf 'Zantobel ARC Tool\r\nby Zantobel\r\nhttps://zantobel.example/arc-tool\r\n\r\n')

step "the window opens with its caption, 460 x 215, showing the picture"
start
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "460x215" ] || fail "client area $geometry, not 460x215"
import -window "$wid" "$artefacts/launcher_window_wine.png"
# The picture above the buttons and labels, against the JPEG itself.
[ "$(differing "$artefacts/launcher_window_wine.png" "$background" 440x170+10+5)" -lt 2000 ] ||
  fail "the window does not show the background picture"

step "the link: bold, italic and underlined under the mouse, bold again after it"
xdotool mousemove --window "$wid" 230 206
sleep 0.5
import -window "$wid" "$tmp/hover.png"
cp "$tmp/hover.png" "$artefacts/launcher_window_wine_hover.png"
[ "$(differing "$artefacts/launcher_window_wine.png" "$tmp/hover.png" 220x15+120+200 3%)" -gt 20 ] ||
  fail "the link does not change under the mouse"
xdotool mousemove --window "$wid" 230 60
sleep 0.5
import -window "$wid" "$tmp/left.png"
[ "$(differing "$artefacts/launcher_window_wine.png" "$tmp/left.png" 220x15+120+200 3%)" -lt 20 ] ||
  fail "the link keeps its hover style after the mouse left"

step "a click on the link opens the address without its blanks"
xdotool mousemove --window "$wid" 230 206 click 1
wait_for "the address to be opened" 30 test -s "$tmp/opened"
[ "$(cat "$tmp/opened")" = "https://zantobel.example/arc-tool" ] || fail "opened: $(cat "$tmp/opened")"

step "Escape and Enter on the window start nothing; a cancelled archive dialog leaves the window open"
xdotool key Escape Return
sleep 1
has_window "$title" && ! has_window "Select the ARC file" || fail "a key started a run or closed the window"
xdotool mousemove --window "$wid" 414 195 click 1
wait_for "the archive dialog" 30 has_window "Select the ARC file"
sleep 1
xdotool key Escape
wait_for "the archive dialog to close" 30 bash -c "! xdotool search --name '^Select the ARC file\$' >/dev/null 2>&1"
sleep 0.5
has_window "$title" || fail "the window closed after a cancelled dialog"
[ "$(cat "$tmp/stdout")" = "" ] || [ "$(cat "$tmp/stdout")" = "$banner" ] || fail "output after a cancelled dialog"

step "Export through the archive dialog and the folder picker, then the ENTER prompt"
xdotool mousemove --window "$wid" 45 195 click 1
wait_for "the archive dialog" 30 has_window "Select the ARC file"
sleep 1
xdotool type --delay 20 "sample.arc"
xdotool key Return
wait_for "the folder dialog" 30 has_window "Select the folder"
sleep 1
xdotool type --delay 20 "$(printf 'Z:%s' "$tmp/work/out" | tr / '\\')"
xdotool key Return
finish
out_w=$(printf 'Z:%s' "$tmp/work/out" | tr / '\\')
grep -qxF $'Exporting files from sample.arc to out...\r' "$tmp/stdout" || fail "no announcement"
grep -qxF "Exporting $out_w\\ui\\message\\menu_eng.txt"$'\r' "$tmp/stdout" || fail "no progress line"
[ "$(tail -c 33 "$tmp/stdout")" = "$(printf 'Done.\r\n\r\n\r\nPress ENTER to exit.\r\n')" ] ||
  fail "not Done., an empty line and the prompt at the end"
[ "$(find "$tmp/work/out" -type f | wc -l)" -eq 7 ] || fail "the export did not write the 7 entries"

step "the close box ends the program at once, without the prompt"
start
xdotool mousemove --window "$wid" 230 60 click 1
xdotool key alt+F4
finish
[ "$(cat "$tmp/stdout")" = "$banner" ] || fail "not the banner alone"
echo "launcher window under wine: all steps passed"
