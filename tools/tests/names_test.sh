#!/usr/bin/env bash
# Output names and formats that contradict what would be written: a stream
# named as an image, an image named as a stream, a PGM asked for a
# bi-level stream or a PBM for a gray one, --format against the name.
# Refused, saying why, unless --force; nothing written when refused.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

bi="--size 1001x731 page.abic"
gray="--gray --size 97x61 gray.abic"
# name|arguments|exit|what stderr says|the output named
cases=(
  "encode to a .png name|encode page.pbm new.png|1|not writing a bare ABIC stream to new.png, a name for PNG images|new.png"
  "encode to a .TIF name|encode page.pbm new.TIF|1|a name for TIFF images: name it .abic (--force writes it all the same)|new.TIF"
  "encode to a .png name, --force|encode --force page.pbm new.png|0||new.png"
  "encode to a .abic name|encode page.pbm new.abic|0||new.abic"
  "decode to a new .abic name|decode $bi new.abic|1|not writing an image to new.abic, a name for ABIC streams|new.abic"
  "decode to a new .abic name, --force|decode --force $bi new.abic|0||new.abic"
  "decode bi-level, --format pgm|decode --format pgm $bi out.img|2|--format pgm writes gray images, and this stream is decoded bi-level: use --format pbm|out.img"
  "decode gray, --format pbm|decode --format PBM $gray out.img|2|--format pbm writes bi-level images, and this stream is decoded gray: use --format pgm|out.img"
  "decode bi-level to a .pgm name|decode $bi out.pgm|2|out.pgm names a PGM (gray) image, and this stream is decoded bi-level: name it .pbm|out.pgm"
  "decode gray to a .pbm name|decode $gray out.pbm|2|out.pbm names a PBM (bi-level) image, and this stream is decoded gray|out.pbm"
  "decode bi-level, --format pgm into a directory|decode --format pgm -o dir $bi|2|--format pgm writes gray images|dir/page.pgm"
  "decode --format png to a .tif name|decode --format png $bi out.tif|2|--format png contradicts the output's name out.tif|out.tif"
  "decode --format tiff to a .TIFF name|decode --format tiff $bi out.TIFF|0||out.TIFF"
  "decode gray, --format pnm to a .pgm name|decode --format pnm $gray out.pgm|0||out.pgm"
  "decode bi-level, --format pgm, --force|decode --force --format pgm $bi out.img|0||out.img"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name arguments want message output <<< "$entry"
  rm -rf new.* out.* dir
  code=0
  # shellcheck disable=SC2086
  "$ABIC" $arguments 2> case.err > /dev/null || code=$?
  check "$name: exit $want" [ "$code" = "$want" ]
  if [ "$want" = 0 ]; then
    check "$name: written" [ -s "$output" ]
  else
    check "$name: says why" contains case.err "$message"
    check "$name: nothing written" [ ! -e "$output" ]
  fi
done

finish
