#!/usr/bin/env bash
# The launcher window on a virtual display (Xvfb), driven as a person would use it.
# Looks at it, hovers and clicks the link, cancels each dialog, exports through the real dialogs
# (and once more with a file that is no archive, for the exit code),
# answers ENTER; then the close box, and a start without a display.
# Usage: launcher_gui_test.sh <tool> <send_close_request> <source dir> <artefact dir>
set -euo pipefail

mkdir -p "$4"
tool=$(realpath "$1") send_close=$(realpath "$2") source_dir=$(realpath "$3") artefacts=$(realpath "$4")
background="$source_dir/src/gui/launcher_background.jpg"
sample="$source_dir/samples/sample.arc"
for file in "$tool" "$send_close" "$background" "$sample"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing" >&2; exit 1; }
done

fail() {
  echo "FAIL: $*" >&2
  for f in stdout stderr xvfb.log; do
    [ -s "$tmp/$f" ] && { echo "--- $f" >&2; cat "$tmp/$f" >&2; }
  done
  exit 1
}
step() { echo "== $*"; }

for command in Xvfb xdotool xclip import compare convert timeout mkfifo; do
  command -v "$command" >/dev/null || { echo "FAIL: $command is missing; run bash scripts/install_deps.sh" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# wait_for <what> <seconds> <command...>: polls the command until it succeeds.
wait_for() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}
# A child that has ended stays a zombie until waited for: kill -0 would still find it.
alive() { [ -e "/proc/$1" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" != Z ]; }
ended() { ! alive "$1"; }
window_of() { xdo search --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }
no_window() { [ -z "$(window_of "$1")" ]; }
# shown_by <pid> <title>: a program that has ended shows no window; say so at once, with whether
# the display still answers, instead of waiting out the deadline.
shown_by() {
  alive "$1" || fail "the program ended before its window opened (display $DISPLAY: $(xdo getdisplaygeometry 2>&1))"
  has_window "$2"
}
# Pixels of a region that differ between two pictures, beyond a small tolerance.
differing() { compare -metric AE -fuzz "${4:-3%}" "$1[$3]" "$2[$3]" null: 2>&1 >/dev/null | cut -d' ' -f1 || true; }
# Pixels of exactly one colour in a region.
count_colour() {
  convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:round(mean*w*h)]' info:
}
# Every call that talks to the display is bounded, so that a stuck display cannot hang the test.
xdo() { timeout 10 xdotool "$@"; }
shot() { timeout 10 import -window "$wid" "$1"; }

# A display of our own, a home whose FLTK preferences choose FLTK's own file chooser (the GTK
# one is unreliable without a window manager), and an xdg-open that records what it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>"$tmp/xvfb.log" &
pids+=($!)
wait_for "the virtual display" 20 test -s "$tmp/display"
export DISPLAY=":$(head -n 1 "$tmp/display")"
[ "$(xdo getdisplaygeometry 2>&1)" = "1024 768" ] || fail "display $DISPLAY is not the virtual one started here"
mkdir -p "$tmp/home/.fltk/fltk.org" "$tmp/bin" "$tmp/work/out"
printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n' \
  >"$tmp/home/.fltk/fltk.org/fltk.prefs"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$tmp/opened" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export HOME="$tmp/home" PATH="$tmp/bin:$PATH"
cp "$sample" "$tmp/work/sample.arc"
archive="$tmp/work/sample.arc"
folder="$tmp/work/out"

step "the command line's export of the same archive into the same folder, for comparison"
(cd "$tmp/work" && timeout 60 "$tool" -e "$archive" "$folder" >"$tmp/cli.stdout" 2>"$tmp/cli.stderr") ||
  fail "command-line export failed"
mv "$folder" "$tmp/cli_out"
mkdir "$folder"
head -n 4 "$tmp/cli.stdout" >"$tmp/banner"

step "no display: one line, then the usage"
(cd "$tmp/work" && timeout 60 "$tool" -h x y >"$tmp/usage.stdout")
for display in "" ":65000"; do
  (cd "$tmp/work" && DISPLAY=$display timeout 60 "$tool" >"$tmp/nodisplay.stdout" </dev/null) ||
    fail "exit code $? without a display ('$display')"
  grep -q "window is unavailable" <(sed -n 5p "$tmp/nodisplay.stdout") || fail "no unavailable line ('$display')"
  diff <(sed 5d "$tmp/nodisplay.stdout") "$tmp/usage.stdout" >&2 || fail "not banner and usage ('$display')"
done

step "start without arguments"
mkfifo "$tmp/stdin"
exec 4<>"$tmp/stdin"
(cd "$tmp/work" && exec "$tool" <"$tmp/stdin" >"$tmp/stdout" 2>"$tmp/stderr") &
tool_pid=$!
pids+=("$tool_pid")
wait_for "the window" 30 shown_by "$tool_pid" "Zantobel ARC Tool"
wid=$(window_of "Zantobel ARC Tool")
eval "$(xdo getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 460 ] && [ "$HEIGHT" = 215 ] || fail "client area ${WIDTH}x$HEIGHT, not 460x215"
[ "$X" = $(((1024 - 460) / 2)) ] && [ "$Y" = $(((768 - 215) / 2)) ] || fail "window at $X,$Y, not centred"

step "the picture, the labels and the buttons"
convert "$background" "$tmp/background.png"
drawn() { shot "$tmp/window.png" && [ "$(differing "$tmp/window.png" "$tmp/background.png" 460x180+0+0)" = 0 ]; }
wait_for "the background picture above the controls" 20 drawn
cp "$tmp/window.png" "$artefacts/launcher_window.png"
for button in 75x25+8+183 75x25+377+183; do
  [ "$(differing "$tmp/window.png" "$tmp/background.png" "$button")" -gt 1000 ] || fail "no button at $button"
done
# Between the buttons, whose edges may be white too.
[ "$(count_colour "$tmp/window.png" 280x15+90+184 white)" -gt 40 ] || fail "no white credit label"
link_region=280x15+90+199
link_pixels=$(count_colour "$tmp/window.png" "$link_region" "rgb(145,145,255)")
[ "$link_pixels" -gt 80 ] || fail "no link label in rgb(145,145,255)"

# The longest run of link-coloured pixels in one row: an underline spans the whole caption.
longest_row() {
  convert "$1" -crop "$link_region" +repage -fill black +opaque "rgb(145,145,255)" -fill white \
    -opaque "rgb(145,145,255)" -colorspace gray -depth 8 txt:- |
    awk -F'[,:]' 'NR > 1 && /#FFFFFF/ { row[$2]++ } END { m = 0; for (r in row) if (row[r] > m) m = row[r]; print m }'
}
plain_row=$(longest_row "$tmp/window.png")

step "hover the link"
xdo mousemove --window "$wid" 233 206
hovered() { shot "$tmp/hover.png" && [ "$(differing "$tmp/hover.png" "$tmp/window.png" "$link_region" 0%)" -gt 100 ]; }
wait_for "the link's hover style" 10 hovered
cp "$tmp/hover.png" "$artefacts/launcher_window_hover.png"
hover_row=$(longest_row "$tmp/hover.png")
echo "link: $link_pixels pixels; longest row $plain_row, hovered $hover_row"
[ "$hover_row" -ge 150 ] && [ "$plain_row" -lt 100 ] ||
  fail "no underline while hovered (longest row $hover_row, before $plain_row)"
xdo mousemove --window "$wid" 230 60
restored() { shot "$tmp/left.png" && [ "$(differing "$tmp/left.png" "$tmp/window.png" "$link_region" 0%)" = 0 ]; }
wait_for "the link back to bold" 10 restored

step "click the link"
xdo mousemove --window "$wid" 233 206 click 1
wait_for "xdg-open" 10 test -s "$tmp/opened"
sleep 0.5
alive "$tool_pid" && has_window "Zantobel ARC Tool" || fail "the window did not stay after the link"

# choose <dialog title> <path>: pastes the full path into FLTK's chooser (its name field
# completes on every typed '/') and confirms; a folder takes a second Return.
choose() {
  wait_for "the dialog '$1'" 20 has_window "$1"
  local dialog
  dialog=$(window_of "$1")
  xdo mousemove --window "$dialog" 150 120
  printf '%s' "$2" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.3
  xdo key --clearmodifiers ctrl+a ctrl+v
  sleep 0.3
  xdo key Return
  if [ "${3:-}" = folder ]; then
    sleep 0.5
    xdo key Return
  fi
  wait_for "the dialog '$1' to close" 20 no_window "$1"
}
cancel() {
  wait_for "the dialog '$1'" 20 has_window "$1"
  xdo mousemove --window "$(window_of "$1")" 150 120
  xdo key Escape
  wait_for "the dialog '$1' to close" 20 no_window "$1"
  sleep 0.3
  alive "$tool_pid" && has_window "Zantobel ARC Tool" || fail "the window did not stay after cancelling '$1'"
}

step "Import, cancel at the archive dialog"
xdo mousemove --window "$wid" 414 195 click 1
cancel "Select the ARC file"

step "Import, an archive, cancel at the folder dialog"
xdo mousemove --window "$wid" 414 195 click 1
choose "Select the ARC file" "$archive"
cancel "Select the folder"

step "Escape on the window is no close request"
xdo mousemove --window "$wid" 230 60 key Escape
sleep 0.5
alive "$tool_pid" && has_window "Zantobel ARC Tool" || fail "Escape closed the window"

step "Export through the dialogs"
xdo mousemove --window "$wid" 45 195 click 1
choose "Select the ARC file" "$archive"
choose "Select the folder" "$folder" folder
wait_for "the ENTER prompt" 60 grep -q "Press ENTER to exit." "$tmp/stdout"
no_window "Zantobel ARC Tool" || fail "the window is still shown after the run"
sleep 0.5
alive "$tool_pid" || fail "the program ended without waiting for ENTER"
echo >&4
wait_for "the end after ENTER" 20 ended "$tool_pid"
status=0
wait "$tool_pid" || status=$?
[ "$status" = 0 ] || fail "exit code $status"

diff <(cat "$tmp/cli.stdout"; printf '\nPress ENTER to exit.\n') "$tmp/stdout" >&2 ||
  fail "console lines differ from the command line's run followed by the prompt"
[ ! -s "$tmp/stderr" ] || fail "standard error: $(cat "$tmp/stderr")"
diff -r "$tmp/cli_out" "$folder" >&2 || fail "exported files differ from the command line's"
count=$(sed -n 's/^File Count: //p' "$tmp/stdout")
[ "$(find "$folder" -type f | wc -l)" = "$count" ] && [ "$count" -gt 0 ] || fail "not $count exported files"
[ "$(cat "$tmp/opened")" = "$(sed -n 3p "$tmp/banner")" ] ||
  fail "xdg-open got '$(cat "$tmp/opened")', not the banner's web address"

step "a failed run through the window ends with exit code 1"
printf 'no archive' >"$tmp/work/bad.arc"
(cd "$tmp/work" && exec "$tool" <"$tmp/stdin" >"$tmp/stdout" 2>"$tmp/stderr") &
tool_pid=$!
pids+=("$tool_pid")
wait_for "the window" 30 shown_by "$tool_pid" "Zantobel ARC Tool"
wid=$(window_of "Zantobel ARC Tool")
xdo mousemove --window "$wid" 45 195 click 1
choose "Select the ARC file" "$tmp/work/bad.arc"
choose "Select the folder" "$folder" folder
wait_for "the ENTER prompt" 60 grep -q "Press ENTER to exit." "$tmp/stdout"
echo >&4
wait_for "the end after ENTER" 20 ended "$tool_pid"
status=0
wait "$tool_pid" || status=$?
[ "$status" = 1 ] || fail "exit code $status after a file that is no archive, not 1"
grep -qx "This is not a valid ARC file. Aborting..." "$tmp/stdout" || fail "no line saying the file is no archive"

step "close box without a run: banner only, no prompt"
(cd "$tmp/work" && exec "$tool" </dev/null >"$tmp/stdout" 2>"$tmp/stderr") &
tool_pid=$!
pids+=("$tool_pid")
wait_for "the window" 30 shown_by "$tool_pid" "Zantobel ARC Tool"
timeout 10 "$send_close" "$(window_of "Zantobel ARC Tool")"
wait_for "the end after the close box" 20 ended "$tool_pid"
status=0
wait "$tool_pid" || status=$?
[ "$status" = 0 ] || fail "exit code $status after the close box"
diff "$tmp/banner" "$tmp/stdout" >&2 || fail "not the banner alone after the close box"
[ ! -s "$tmp/stderr" ] || fail "standard error: $(cat "$tmp/stderr")"

echo "launcher window: all checks passed; screenshot in $artefacts/launcher_window.png"
