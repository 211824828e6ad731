#!/bin/sh
# Renders the panel's three images from the SVG files beside this script. The program embeds the PNGs,
# so this is only needed after an SVG changes.
# Needs ImageMagick (convert, identify), fontconfig (fc-list) and the fonts the SVGs name:
# fonts-urw-base35 (URW Gothic), fonts-dejavu-core (DejaVu Sans), fonts-wqy-microhei (WenQuanYi Micro Hei).
set -eu
cd "$(dirname "$0")"

# ImageMagick quietly substitutes another font for a missing one, which would draw the ideograph as a box.
for font in "URW Gothic:style=Demi" "DejaVu Sans:style=Bold" "WenQuanYi Micro Hei"; do
    if [ -z "$(fc-list "$font")" ]; then
        echo "make-images.sh: font \"$font\" is not installed" >&2
        exit 1
    fi
done

# name, then the size the panel expects
for entry in logo:81x18 toggle_en:200x200 toggle_cn:209x200; do
    name=${entry%%:*}
    size=${entry#*:}
    # PNG32 keeps the 8-bit RGBA format even where every pixel is opaque; -strip leaves out
    # time stamps, so an unchanged SVG gives an unchanged file.
    convert -background none "$name.svg" -strip "PNG32:$name.png"
    made=$(identify -format '%wx%h' "$name.png")
    if [ "$made" != "$size" ]; then
        echo "make-images.sh: $name.png is $made, expected $size" >&2
        exit 1
    fi
done
