#!/usr/bin/env bash
# Remakes resources/landscape.dib, the picture Quellix shows at start-up.
#
# Source: "picosdeeuropa_by_Aitzol_Berasategi.jpg" from Debian 12's package
# lomiri-wallpapers-16.04 (20.04.0-2), Copyright Aitzol Berasategi 2018, CC-BY-4.0.
# It is resized and cropped to 700 x 485, written as a 24-bit BMP, and stored
# without its 14-byte file header: what remains is the 40-byte information
# header followed by the pixel rows, the layout the program embeds.
#
# Needs apt-get (download only, no install), dpkg-deb and ImageMagick's convert.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
apt-get download lomiri-wallpapers-16.04=20.04.0-2
dpkg-deb -x lomiri-wallpapers-16.04_*.deb root
src=$(find root -name 'picosdeeuropa_by_Aitzol_Berasategi.jpg' | head -n 1)
[[ -n "$src" ]] || { echo "photograph not found in the package" >&2; exit 1; }

convert "$src" -resize 700x485^ -gravity center -extent 700x485 \
        -strip -type TrueColor BMP3:landscape.bmp
# Drop the 14-byte file header.
tail -c +15 landscape.bmp > "$here/resources/landscape.dib"
echo "wrote $here/resources/landscape.dib ($(stat -c %s "$here/resources/landscape.dib") bytes)"
