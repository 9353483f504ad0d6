#!/usr/bin/env bash
# TIFF's Orientation tag: every one of the eight, bi-level and gray, coded
# as the page is seen, compared with tifftopnm -byrow.  (Without -byrow,
# tifftopnm turns orientations 5 to 8 through libtiff's RGBA reader, which
# it warns "most TIFF libraries convert incorrectly".)  --orientraw codes
# the raster as stored, as tifftopnm -orientraw reads it.
source "$(dirname "$0")/tool_test_lib.sh"
"$SAMPLE_PAGE" 203x251 page.pbm                   # taller than wide
pgmramp -lr 23 11 | pnmdepth 15 > ramp.pgm      # wider than tall, levels left to right

# name|the image|encode's options|how the TIFF is written
images=(
  "bi-level G4|page.pbm||pnmtotiff -g4"
  "4-bit gray|ramp.pgm|--gray|pnmtotiff"
)
for image in "${images[@]}"; do
  IFS='|' read -r kind source options write <<< "$image"
  for orientation in 1 2 3 4 5 6 7 8; do
    name="$kind, Orientation $orientation"
    $write "$source" > turned.tif 2>/dev/null
    tiffset -s 274 "$orientation" turned.tif
    for mode in upright raw; do
      if [ "$mode" = upright ]; then peer=-byrow; ours=""; else peer=-orientraw; ours=--orientraw; fi
      tifftopnm $peer turned.tif > want.pnm 2>/dev/null
      read -r _ width height <<< "$(head -c 40 want.pnm | tr -s ' \n' '  ' | cut -d' ' -f1-3)"
      # shellcheck disable=SC2086
      "$ABIC" encode $options $ours turned.tif turned.abic 2> encode.err
      check "$name, $mode: the size to decode with is the shown one" \
        contains encode.err "--size ${width}x${height}"
      # shellcheck disable=SC2086
      "$ABIC" decode -q $options --size "${width}x${height}" turned.abic got.pnm
      check "$name, $mode: the pixels are tifftopnm $peer's" cmp -s got.pnm want.pnm
    done
  done
done

finish
