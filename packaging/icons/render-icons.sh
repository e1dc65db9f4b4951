#!/usr/bin/env bash
# Derives the PNG icons from volmira.svg. The results are kept in the
# repository so that building and packaging never need these tools; rerun this
# after editing the drawing (Debian packages: librsvg2-bin, imagemagick).
#
# volmira-32x32.png is the program's own icon: 32 x 32 in 16 colours, one of
# them fully transparent. Every pixel is mapped onto the fixed palette below
# (the drawing's colours plus the blends its edges need) rather than onto one
# the quantiser picks, which would sacrifice the small white and aqua details.
# Edges are cut to on/off transparency first since a palette entry cannot be
# half transparent here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

convert=${CONVERT:-convert}

rsvg-convert --width 128 --height 128 volmira.svg --output volmira-128x128.png

palette=(none '#06301f' '#0b5d3b' '#2e8b57' '#1d7449' '#003838' '#004c4c' '#007f7f'
  '#00ffff' '#80ffff' '#ffffff' '#7f9c9c' '#d4a017' '#6a5010' '#000000' '#3fbfbf')
palette_file=$(mktemp --suffix=.png)
trap 'rm -f "$palette_file"' EXIT
swatches=()
for colour in "${palette[@]}"; do swatches+=("xc:$colour"); done
"$convert" "${swatches[@]}" +append "$palette_file"

rsvg-convert --width 32 --height 32 volmira.svg |
  "$convert" png:- \
    -channel A -threshold 50% +channel \
    -dither None -remap "$palette_file" \
    -define png:bit-depth=4 -define png:color-type=3 \
    -strip PNG8:volmira-32x32.png

"$convert" volmira-128x128.png -strip volmira-128x128.png
