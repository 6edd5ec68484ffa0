#!/usr/bin/env bash
# Renders the program's icon (data/icons/quorvel.svg) into the PNG sizes the desktop looks for,
# and the copy the program loads beside itself (img/icon.png). Run after changing the SVG.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
svg="$root/data/icons/quorvel.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    dir="$root/data/icons/hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    convert -background none "MSVG:$svg" -resize "${size}x${size}" -strip \
        -define png:bit-depth=8 "PNG32:$dir/quorvel.png"
done
cp "$root/data/icons/hicolor/64x64/apps/quorvel.png" "$root/img/icon.png"
