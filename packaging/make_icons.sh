#!/usr/bin/env bash
# Renders the PNG sizes of the icon from icons/orvel.svg (needs rsvg-convert, librsvg2-bin).
# The PNGs are kept in the repository so that a build needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" orvel.svg -o "orvel-$size.png"
done
