#!/usr/bin/env bash
# Every input format to ABIC and back, pixel for pixel, with polarity checked
# by netpbm's and libtiff's own readers.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# Each bi-level variant must code to exactly the stream of the PBM it was
# made from: the reader saw the same pixels, black as black.
bilevel_variants=(
  "plain PBM|pnmtoplainpnm page.pbm"
  "PNG 1-bit|pnmtopng page.pbm"
  "PNG 1-bit interlaced|pnmtopng -interlace page.pbm"
  "PNG 8-bit black and white|pnmdepth 255 page.pbm | pamtopng"
  "TIFF G4|pnmtotiff -g4 page.pbm"
  "TIFF G4 MinIsBlack|pnmtotiff -g4 -minisblack page.pbm"
  "TIFF G3 2-D, LSB-first fill|pnmtotiff -g4 page.pbm > plain.tif && tiffcp -f lsb2msb -c g3:2d plain.tif /dev/stdout"
  "TIFF uncompressed|pnmtotiff -none page.pbm"
  "TIFF LZW|pnmtotiff -lzw page.pbm"
  "TIFF PackBits|pnmtotiff -packbits page.pbm"
  "TIFF G4 tiled|pnmtotiff -g4 page.pbm > plain.tif && tiffcp -t -w 64 -l 64 plain.tif /dev/stdout"
)
for entry in "${bilevel_variants[@]}"; do
  name=${entry%%|*}
  make=${entry#*|}
  if ! bash -c "$make" > variant.img 2>/dev/null; then
    fail "$name: could not make the input"
    continue
  fi
  "$ABIC" encode -q variant.img variant.abic
  check "$name codes like the PBM" cmp -s variant.abic page.abic
done

gray_variants=(
  "plain PGM|pnmtoplainpnm gray.pgm"
  "PGM 8-bit on the 16-level scale|pnmdepth 255 gray.pgm"
  "PGM 16-bit on the 16-level scale|pnmdepth 65535 gray.pgm"
  "PNG 4-bit gray|pnmtopng gray.pgm"
  "PNG 8-bit gray|pnmdepth 255 gray.pgm | pnmtopng -force"
  "PNG 16-bit gray|pnmdepth 65535 gray.pgm | pnmtopng -force"
  "PNG 8-bit gray interlaced|pnmdepth 255 gray.pgm | pnmtopng -force -interlace"
  "PNG 16-bit gray interlaced|pnmdepth 65535 gray.pgm | pnmtopng -force -interlace"
  "PNG palette interlaced|pgmtoppm white gray.pgm | pnmtopng -interlace"
  "PNG palette|pgmtoppm white gray.pgm | pnmtopng"
  "PNG RGB with gray pixels|pgmtoppm white gray.pgm | pnmtopng -force"
  "TIFF 4-bit gray|pnmtotiff gray.pgm"
  "TIFF 8-bit gray|pnmdepth 255 gray.pgm | pnmtotiff -lzw"
  "TIFF 16-bit gray|pnmdepth 65535 gray.pgm | pnmtotiff"
  "TIFF gray in tiles larger than the image|pnmtotiff gray.pgm > g.tif && tiffcp -t -w 256 -l 256 g.tif /dev/stdout"
)
for entry in "${gray_variants[@]}"; do
  name=${entry%%|*}
  make=${entry#*|}
  if ! bash -c "$make" > variant.img 2>/dev/null; then
    fail "$name: could not make the input"
    continue
  fi
  "$ABIC" encode -q --gray variant.img variant.abic
  check "$name codes like the PGM" cmp -s variant.abic gray.abic
done

# Back out in every format, read by netpbm's and libtiff's tools.
size=1001x731
"$ABIC" decode --size $size page.abic out.pbm
check "PBM out is the original PBM" cmp -s out.pbm page.pbm
"$ABIC" decode --size $size page.abic out.png
check "PNG out reads back (pngtopnm) as the original" bash -c 'pngtopnm out.png | cmp -s - page.pbm'
"$ABIC" decode --size $size page.abic out.tif
check "TIFF out reads back (tifftopnm) as the original" bash -c 'tifftopnm out.tif 2>/dev/null | cmp -s - page.pbm'
check "TIFF out is CCITT G4, MinIsWhite" bash -c \
  'tiffinfo out.tif | grep -q "CCITT Group 4" && tiffinfo out.tif | grep -q min-is-white'
# The round trip the tool promises: PBM -> ABIC -> PNG -> ABIC, same stream.
"$ABIC" encode -q out.png again.abic
check "PBM -> ABIC -> PNG -> ABIC gives the same stream" cmp -s again.abic page.abic
"$ABIC" encode -q out.tif again.abic
check "PBM -> ABIC -> TIFF -> ABIC gives the same stream" cmp -s again.abic page.abic

"$ABIC" decode --gray --size 97x61 gray.abic out.pgm
check "PGM out is the original PGM (maxval 15)" cmp -s out.pgm gray.pgm
"$ABIC" decode --gray --size 97x61 gray.abic out.png
check "gray PNG out reads back as the original" bash -c 'pngtopnm out.png | pnmdepth 15 | cmp -s - gray.pgm'
"$ABIC" decode --gray --size 97x61 --format tiff gray.abic out.gray
check "gray TIFF out (by --format) reads back as the original" bash -c \
  'tifftopnm out.gray 2>/dev/null | pnmdepth 15 | cmp -s - gray.pgm'
"$ABIC" encode -q --gray out.png again.abic
check "PGM -> ABIC -> PNG -> ABIC gives the same stream" cmp -s again.abic gray.abic

# Polarity, pixel by pixel, on images small enough to spell out: a black
# pixel at the top left of a white row; gray 0 (black) then 15 (white).
printf 'P1\n3 1\n1 0 0\n' > dot.pbm
"$ABIC" encode -q dot.pbm dot.abic
"$ABIC" decode --size 3x1 dot.abic dot.png
check "black stays black through PNG" bash -c \
  '[ "$(pngtopnm dot.png | pnmtoplainpnm | tail -n +3 | tr -d " \n")" = 100 ]'
"$ABIC" decode --size 3x1 dot.abic dot.tif
check "black stays black through TIFF" bash -c \
  '[ "$(tifftopnm dot.tif 2>/dev/null | pnmtoplainpnm | tail -n +3 | tr -d " \n")" = 100 ]'
printf 'P2\n2 1\n15\n0 15\n' > bw.pgm
"$ABIC" encode -q --gray bw.pgm bw.abic
"$ABIC" decode --gray --size 2x1 bw.abic bw.png
check "gray 0 is black and 15 white in PNG" bash -c \
  '[ "$(pngtopnm bw.png | pnmtoplainpnm | tail -n +4 | tr -s " \n" " ")" = "0 15 " ]'
"$ABIC" decode --gray --size 2x1 bw.abic bw.tif
check "gray 0 is black and 15 white in TIFF" bash -c \
  '[ "$(tifftopnm bw.tif 2>/dev/null | pnmtoplainpnm | tail -n +4 | tr -s " \n" " ")" = "0 15 " ]'
"$ABIC" encode -q --gray dot.pbm dotgray.abic
"$ABIC" decode --gray --size 3x1 dotgray.abic dotgray.pgm
check "a bi-level image coded --gray is black 0, white 15" bash -c \
  '[ "$(pnmtoplainpnm dotgray.pgm | tail -n +4 | tr -s " \n" " ")" = "0 15 15 " ]'

# Noise codes larger than the raw image, and still round-trips.
pbmnoise -randomseed 7 203 37 > noise.pbm 2>/dev/null
"$ABIC" encode -q noise.pbm noise.abic
"$ABIC" decode --size 203x37 noise.abic noise.out.pbm
check "noise round-trips" cmp -s noise.out.pbm noise.pbm

# Multi-page TIFF: page 1 by default with a warning, --page picks another.
pnmtotiff -g4 page.pbm > one.tif
pnmtotiff -g4 dot.pbm > two.tif
tiffcp one.tif two.tif pages.tif
"$ABIC" encode pages.tif first.abic 2> pages.err
check "multi-page TIFF: page 1 coded" cmp -s first.abic page.abic
check "multi-page TIFF: warned about the other page" contains pages.err "has 2 pages"
"$ABIC" encode -q --page 2 pages.tif second.abic
check "multi-page TIFF: --page 2" cmp -s second.abic dot.abic

# Encode tells the size and mode decoding will need.
"$ABIC" encode gray.pgm -g tell.abic 2> tell.err
check "encode prints the --size and --gray to decode with" contains tell.err "--size 97x61 --gray"

finish
