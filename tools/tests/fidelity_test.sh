#!/usr/bin/env bash
# What decode writes keeps what the stream and the input held: gray PNG
# and TIFF in 4-bit samples holding the values themselves (smaller than
# 8-bit ones at value x 17), and the input's resolution, which encode
# prints as --dpi and decode writes into PNG and TIFF.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# Gray out: 4 bits, read back by the peers as maxval 15 without rescaling.
"$ABIC" decode --gray --size 97x61 gray.abic out.png
check "gray PNG: 4-bit, the values themselves" bash -c 'pngtopnm out.png | cmp -s - gray.pgm'
check "gray PNG: as small as pnmtopng's" \
  [ "$(stat -c %s out.png)" -le "$(pnmtopng gray.pgm | wc -c)" ]
"$ABIC" decode --gray --size 97x61 gray.abic out.tif
check "gray TIFF: 4 bits a sample" bash -c 'tiffinfo out.tif | grep -q "Bits/Sample: 4"'
check "gray TIFF: the values themselves" bash -c 'tifftopnm out.tif 2>/dev/null | cmp -s - gray.pgm'

# The resolution an input states, and the --dpi encode prints for it.
# name|how the input is made|encode's options|what encode prints after --size WxH
inputs=(
  "fax TIFF, per inch|pnmtotiff -g4 -xresolution 204 -yresolution 196 page.pbm||1001x731 --dpi 204x196"
  "TIFF per centimetre|pnmtotiff -g4 -resolutionunit centimeter -xresolution 80 -yresolution 77.2 page.pbm||1001x731 --dpi 203x196"
  "TIFF turned a quarter (Orientation 6)|pnmtotiff -g4 -xresolution 204 -yresolution 196 page.pbm > t.tif && tiffset -s 274 6 t.tif && cat t.tif||731x1001 --dpi 196x204"
  "PNG pHYs|pnmtopng -size '8031 7717 1' page.pbm||1001x731 --dpi 204x196"
  "square PNG pHYs|pnmtopng -size '11811 11811 1' page.pbm||1001x731 --dpi 300"
  "gray TIFF|pnmtotiff -xresolution 300 -yresolution 300 gray.pgm|--gray|97x61 --gray --dpi 300"
  "PBM, which records none|cat page.pbm||1001x731"
)
for entry in "${inputs[@]}"; do
  IFS='|' read -r name make options says <<< "$entry"
  bash -c "$make" > in.img 2>/dev/null
  # shellcheck disable=SC2086
  "$ABIC" encode $options in.img in.abic 2> in.err
  check "$name: encode prints --size $says" bash -c "grep -qx -- 'abic: in.img: decode with --size $says' in.err"
done

# decode --dpi writes it, as the peers read it.
"$ABIC" decode --size 1001x731 --dpi 204x196 page.abic fax.tif
check "--dpi into TIFF" bash -c 'tiffinfo fax.tif | grep -q "Resolution: 204, 196 pixels/inch"'
"$ABIC" decode --size 1001x731 --dpi 204x196 page.abic fax.png
phys=$(grep -abo pHYs fax.png | head -1 | cut -d: -f1)
check "--dpi into PNG: pHYs 8031 x 7717 per metre" \
  [ "$(od -An -tu1 -j$((phys + 4)) -N9 fax.png | tr -s ' ' | sed 's/^ //')" = "0 0 31 95 0 0 30 37 1" ]
"$ABIC" encode fax.png again.abic 2> again.err
check "--dpi into PNG: read back as --dpi 204x196" contains again.err "--dpi 204x196"
"$ABIC" decode --size 1001x731 page.abic plain.tif
check "without --dpi, none written" bash -c '! tiffinfo plain.tif | grep -q Resolution'
# Through the size manifest: the input's resolution kept as dpi=XxY, and
# written by a decode that takes its size from the manifest.
pnmtotiff -g4 -xresolution 204 -yresolution 196 page.pbm > fax.tif 2>/dev/null
"$ABIC" encode -q --sizes sizes.tsv fax.tif kept.abic
check "--sizes keeps the resolution" bash -c \
  "grep -qxF \"kept.abic\$(printf '\t1001\t731\tbilevel\tdpi=204x196')\" sizes.tsv"
"$ABIC" decode -q --sizes sizes.tsv kept.abic kept.tif
check "decode --sizes records it" bash -c 'tiffinfo kept.tif | grep -q "Resolution: 204, 196 pixels/inch"'
"$ABIC" decode -q --sizes sizes.tsv --dpi 300 kept.abic kept300.tif
check "--dpi comes before the manifest's" bash -c 'tiffinfo kept300.tif | grep -q "Resolution: 300, 300"'
expect_exit "--dpi into PBM, which cannot hold it" 2 "$ABIC" decode --size 1001x731 --dpi 300 page.abic x.pbm
expect_exit "--dpi of no number" 2 "$ABIC" decode --size 1001x731 --dpi 0x300 page.abic x.png

finish
