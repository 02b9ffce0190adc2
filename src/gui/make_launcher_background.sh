#!/usr/bin/env bash
# Draws the launcher window's 460 x 215 background picture (launcher_background.jpg).
# Needs ImageMagick and fonts-dejavu-core; run by hand, its output is kept in the repository.
# Usage: bash src/gui/make_launcher_background.sh [output.jpg]
set -euo pipefail
out=${1:-"$(dirname "$0")/launcher_background.jpg"}

draw=()
# One crate of an isometric stack at top corner x,y: its three faces and a band around it.
crate() {
  local x=$1 y=$2
  draw+=(-fill "$3" -draw "polygon $x,$y $((x + 44)),$((y + 22)) $x,$((y + 44)) $((x - 44)),$((y + 22))")
  draw+=(-fill "$4" -draw "polygon $((x - 44)),$((y + 22)) $x,$((y + 44)) $x,$((y + 88)) $((x - 44)),$((y + 66))")
  draw+=(-fill "$5" -draw "polygon $x,$((y + 44)) $((x + 44)),$((y + 22)) $((x + 44)),$((y + 66)) $x,$((y + 88))")
  draw+=(-stroke '#f2c14e' -strokewidth 3
    -draw "line $((x - 44)),$((y + 44)) $x,$((y + 66))" -draw "line $x,$((y + 66)) $((x + 44)),$((y + 44))"
    -stroke none)
}
crate 380 14 '#4f7bd9' '#2c4a94' '#3a5fb5'
crate 322 46 '#5d8ae6' '#31529f' '#4169c2'

convert -size 460x215 gradient:'#2e4580'-'#0c1022' \
  -fill '#ffffff14' -draw 'polygon 0,150 250,0 300,0 0,185' \
  -fill '#ffffff0c' -draw 'polygon 0,200 330,0 350,0 0,215' \
  "${draw[@]}" \
  -font DejaVu-Sans-Bold -pointsize 28 -fill '#000000a0' -annotate +22+50 'Zantobel' \
  -fill '#f4f6ff' -annotate +20+48 'Zantobel' \
  -pointsize 42 -fill '#000000a0' -annotate +22+98 'ARC Tool' \
  -fill '#f2c14e' -annotate +20+96 'ARC Tool' \
  -font DejaVu-Sans -pointsize 12 -fill '#c9d3f2' -annotate +22+122 'MT Framework archives: export and import' \
  '(' -size 460x70 gradient:'#0c102200'-'#070912f0' ')' -geometry +0+145 -composite \
  -strip -sampling-factor 4:2:0 -quality 90 "$out"
echo "Wrote $out"
