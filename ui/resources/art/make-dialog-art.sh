#!/usr/bin/env bash
# Draws the dialogs' pictures with ImageMagick; the outputs are committed beside this script.
# Run it again after changing a drawing: ui/resources/art/make-dialog-art.sh
set -euo pipefail
cd "$(dirname "$0")"

icon() {  # icon NAME DRAW-ARGS...: a 32x32 and a 16x16 image in NAME.ico
  local name=$1
  shift
  convert -size 32x32 xc:none "$@" "$name-32.png"
  convert "$name-32.png" -resize 16x16 "$name-16.png"
  convert "$name-32.png" "$name-16.png" "$name.ico"
  rm -f "$name-32.png" "$name-16.png"
}

# A clock: the refresh schedule.
icon refresh-schedule \
  -fill '#fdfdfd' -stroke '#1f5fa8' -strokewidth 2 -draw 'circle 16,16 16,3' \
  -stroke '#1f1f1f' -strokewidth 2 -draw 'line 16,16 16,8' -draw 'line 16,16 22,19' \
  -fill '#1f5fa8' -stroke none -draw 'circle 16,16 17,17'

# A folder crossed by a red bar: blocked folders.
icon blocked-folders \
  -fill '#e8b830' -stroke '#8a6a10' -strokewidth 1 -draw 'polygon 3,9 12,9 14,12 29,12 29,27 3,27' \
  -fill none -stroke '#d02020' -strokewidth 3 -draw 'circle 21,21 21,13' -draw 'line 15,15 27,27'

# A hard disk: the drive chooser.
icon drive-chooser \
  -fill '#c8ccd2' -stroke '#50555c' -strokewidth 1 -draw 'roundrectangle 3,10 29,24 3,3' \
  -fill '#50555c' -stroke none -draw 'rectangle 6,19 20,20' \
  -fill '#30c030' -draw 'circle 25,19 26,20'

# A magnifying glass over a "Z": the About box.
convert -size 32x32 xc:white \
  -fill none -stroke '#1f5fa8' -strokewidth 3 -draw 'circle 13,13 13,4' \
  -strokewidth 4 -draw 'line 20,20 29,29' \
  -stroke '#1f1f1f' -strokewidth 2 -draw 'polyline 9,9 17,9 9,17 17,17' \
  -type truecolor BMP3:about-logo.bmp
