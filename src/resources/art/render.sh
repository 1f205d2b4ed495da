#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates every PNG under ../images from the SVGs here. The build only
# reads the PNGs, so run this after touching any drawing and commit both.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../images"
mkdir -p "$out"

svg() { # source, width, target: straight RGBA at the given size
    rsvg-convert -w "$2" -h "$2" "$1" -o "$3"
}

# Opaque pictures: flatten onto white and write plain 24-bit RGB, no
# timestamps, so a re-render of an unchanged drawing gives the same bytes.
opaque() { # source, target
    rsvg-convert "$1" | convert png:- -background white -alpha remove -alpha off \
        -strip -define png:exclude-chunks=date,time "PNG24:$2"
}

# Log and status pictures: drawn on a 16 px grid, so 32 px is an exact 2x.
# A log??@2x.svg, where there is one, is the same picture drawn smoothly for
# 32 px where the 16 px one had to be set pixel by pixel.
for f in "$here"/log/log??.svg; do
    n=$(basename "$f" .svg)
    big="$here/log/$n@2x.svg"
    [ -e "$big" ] || big="$f"
    svg "$f" 16 "$out/$n.png"
    svg "$big" 32 "$out/$n@2x.png"
done

# Window icon: the two smallest sizes are hand-placed pixels, the rest
# come from the 32 px drawing.
svg "$here/icon/corvello-16.svg" 16 "$out/corvello-16.png"
svg "$here/icon/corvello-22.svg" 22 "$out/corvello-22.png"
for s in 32 48 64 128; do
    svg "$here/icon/corvello.svg" "$s" "$out/corvello-$s.png"
done

# Tray animation: 22 px is the default name, 16 and 32 carry a suffix.
for n in 0 1 2; do
    svg "$here/tray/tray$n-22.svg" 22 "$out/tray$n.png"
    svg "$here/tray/tray$n-16.svg" 16 "$out/tray$n-16.png"
    svg "$here/tray/tray$n-32.svg" 32 "$out/tray$n-32.png"
done

svg "$here/cursor/hand.svg" 32 "$out/hand.png"
opaque "$here/about/about.svg" "$out/about.png"
opaque "$here/popup/popup.svg" "$out/popup.png"
