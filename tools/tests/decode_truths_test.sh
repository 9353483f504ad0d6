#!/usr/bin/env bash
# abic decode tells the truth: a size that disagrees with the stream, a file
# that is no stream, sizes kept in a manifest and read back, the width alone,
# and the size searched for.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

same_pixels() {
  cmp -s <(pnmtopnm -plain "$1") <(pnmtopnm -plain "$2")
}

# --- Sizes that disagree with the stream -----------------------------------
# Too few rows: the bytes left over are counted and the true height named.
code=0
"$ABIC" decode -s 1001x500 page.abic few.pbm 2> few.err || code=$?
check "too few rows: exit 0 (a warning)" [ "$code" = 0 ]
check "too few rows: the unused bytes are counted" contains few.err "bytes left over, not all zero"
check "too few rows: the true size is named" contains few.err "decode with --size 1001x731"
# The page's bottom margin codes into the bytes read ahead: every byte is
# used at 700 rows, but the coded value is not spent.
"$ABIC" decode -s 1001x700 page.abic margin.pbm 2> margin.err || true
check "too few rows in the margin: said so" contains margin.err "coded value goes on past the last row"
check "too few rows in the margin: the true size is named" contains margin.err "--size 1001x731"
# A gray stream without --gray leaves three planes unused.
"$ABIC" decode -s 97x61 gray.abic plane0.pbm 2> plane0.err || true
check "gray without --gray: the gray size is named" contains plane0.err "decode with --size 97x61 --gray"
# Zero padding after an exact stream.
{ cat page.abic; head -c 64 /dev/zero; } > padded.abic
"$ABIC" decode -s 1001x731 padded.abic padded.pbm 2> padded.err || true
check "padding: said to be padding" contains padded.err "64 bytes left over, all zero: padding"
check "padding: the image is exact" same_pixels padded.pbm page.pbm
# --strict fails on each, writing nothing.
for c in "few:-s 1001x500 page.abic" "margin:-s 1001x700 page.abic" "plane0:-s 97x61 gray.abic" "padded:-s 1001x731 padded.abic"; do
  name=${c%%:*}
  # shellcheck disable=SC2086  # the options are meant to split into words
  expect_exit "--strict refuses $name" 1 "$ABIC" decode --strict ${c#*:} strict-$name.pbm
  check "--strict writes nothing for $name" [ ! -e "strict-$name.pbm" ]
done
# A batch counts the files decoded with warnings, even with -q.
mkdir -p warn
"$ABIC" decode -q -s 1001x700 -o warn page.abic padded.abic 2> warn.err || true
check "batch: the warned files are counted" contains warn.err "2 files: 2 converted, 0 failed, 2 with warnings"

# --- Files that are no stream -----------------------------------------------
pnmtopng page.pbm > page.png
pnmtotiff -g4 page.pbm > page.tif 2>/dev/null
pnmtojpeg <(pgmramp -lr 40 30) > ramp.jpg
ppmmake red 8 8 > red.ppm
printf '%%PDF-1.4\n%%\xe2\xe3\xcf\xd3\n' > doc.pdf
for c in "page.pbm:a PBM image (1001x731):abic encode page.pbm" \
  "gray.pgm:a PGM image (97x61):abic encode --gray gray.pgm" \
  "red.ppm:a PPM colour image (8x8):ppmtopgm red.ppm" \
  "page.png:a PNG image (1001x731):abic encode page.png" \
  "page.tif:a TIFF image:abic encode page.tif" \
  "ramp.jpg:a JPEG image:djpeg -grayscale ramp.jpg" \
  "doc.pdf:a PDF document:pdftoppm -mono doc.pdf"; do
  file=${c%%:*}
  rest=${c#*:}
  code=0
  "$ABIC" decode -s 1001x731 "$file" out.pbm 2> not.err || code=$?
  check "$file: refused (exit 1)" [ "$code" = 1 ]
  check "$file: named as ${rest%%:*}" contains not.err "${rest%%:*}, not an ABIC stream"
  check "$file: the command meant" contains not.err "${rest#*:}"
done
check "a refused file writes nothing" [ ! -e out.pbm ]
expect_exit "--force decodes a PNG as a stream" 0 "$ABIC" decode --force -s 100x10 page.png forced.pbm
# Streams are not mistaken for images: every reference stream decodes.
expect_exit "a stream is no image" 0 "$ABIC" decode -s 1001x731 page.abic plain.pbm
# A BigTIFF-like start whose directory offset, near 2^64, lies past the end.
{ printf 'II+\0\10\0\0\0\376\377\377\377\377\377\377\377'; cat page.abic; } > wrapped.abic
expect_exit "a header whose offset lies past the end is no TIFF" 0 \
  "$ABIC" decode -s 1001x731 wrapped.abic wrapped.pbm

# --- The manifest ------------------------------------------------------------
# A mixed folder: two bi-level pages of different sizes and a gray picture.
mkdir -p mixed
cp page.pbm mixed/page.pbm
"$SAMPLE_PAGE" 480x270 mixed/logo.pbm
cp gray.pgm mixed/picture.pgm
"$ABIC" encode -q -j 3 --sizes streams/sizes.tsv -o streams mixed/page.pbm mixed/logo.pbm
"$ABIC" encode -q --gray --sizes streams/sizes.tsv -o streams mixed/picture.pgm
check "manifest: one line per stream, in input order, appended" bash -c \
  'grep -v "^#" streams/sizes.tsv | cut -f1 | tr "\n" " " | grep -qx "page.abic logo.abic picture.abic "'
check "manifest: tab-separated name, width, height, mode" bash -c \
  'grep -qxP "page.abic\t1001\t731\tbilevel" streams/sizes.tsv &&
   grep -qxP "picture.abic\t97\t61\tgray" streams/sizes.tsv'
check "manifest: no temporary file left" no_temp_files streams
"$ABIC" decode -q --sizes streams/sizes.tsv -o back streams/page.abic streams/logo.abic streams/picture.abic
for image in page.pbm logo.pbm picture.pgm; do
  check "manifest: the mixed folder round-trips: $image" same_pixels "back/$image" "mixed/$image"
done
# Names are matched by the file, however the command line spells it.
(cd streams && "$ABIC" decode -q --sizes ./sizes.tsv ./logo.abic ../logo-again.pbm)
check "manifest: a stream named another way" same_pixels logo-again.pbm mixed/logo.pbm
# A later line overrides an earlier one; a wrong size is refused.
printf 'logo.abic\t480\t200\tbilevel\tdpi=200x200\n' >> streams/sizes.tsv
code=0
"$ABIC" decode --sizes streams/sizes.tsv streams/logo.abic wrong.pbm 2> wrong.err || code=$?
check "manifest: a size that does not reproduce the stream is refused" [ "$code" = 1 ]
check "manifest: the refusal says why" contains wrong.err "does not reproduce the stream"
check "manifest: nothing written when refused" [ ! -e wrong.pbm ]
cp page.abic streams/unlisted.abic
expect_exit "manifest: a stream not in it fails" 1 \
  "$ABIC" decode --sizes streams/sizes.tsv streams/unlisted.abic unlisted.pbm
"$ABIC" decode --sizes streams/sizes.tsv streams/unlisted.abic unlisted.pbm 2> unlisted.err || true
check "manifest: ... and says so" contains unlisted.err "not in the size manifest streams/sizes.tsv"
printf 'page.abic\t1001\n' > bad.tsv
expect_exit "manifest: a malformed line is refused" 2 "$ABIC" decode --sizes bad.tsv page.abic x.pbm
expect_exit "manifest: --sizes and --size exclude each other" 2 \
  "$ABIC" decode --sizes bad.tsv -s 10x10 page.abic x.pbm
expect_exit "manifest: a manifest in a missing folder is refused before encoding" 2 \
  "$ABIC" encode --sizes nowhere/s.tsv page.pbm nowhere-page.abic
check "manifest: nothing encoded for a missing folder" [ ! -e nowhere-page.abic ]
expect_exit "manifest: standard output has no name to record" 2 \
  "$ABIC" encode --sizes s.tsv page.pbm -
tab_name=$(printf 'tab\there')
cp page.pbm "$tab_name.pbm"
expect_exit "manifest: a name holding a TAB is refused" 2 \
  "$ABIC" encode --sizes s.tsv "$tab_name.pbm" "$tab_name.abic"
check "manifest: nothing encoded for a refused name" [ ! -e "$tab_name.abic" ]

# --- The width alone, and the size searched ----------------------------------
"$ABIC" decode -q --width 1001 page.abic by-width.pbm
check "--width: the page exactly" same_pixels by-width.pbm page.pbm
"$ABIC" decode -q --width 97 --gray gray.abic by-width.pgm
check "--width --gray: the picture exactly" same_pixels by-width.pgm gray.pgm
expect_exit "--width: a wrong width is refused" 1 "$ABIC" decode --width 1000 page.abic w.pbm
check "--width: nothing written when refused" [ ! -e w.pbm ]
"$ABIC" decode -q --size auto page.abic auto.pbm
check "--size auto: the page exactly" same_pixels auto.pbm page.pbm
head -c 3000 page.abic > cut.abic
expect_exit "--size auto: a cut stream is refused" 1 "$ABIC" decode --size auto cut.abic a.pbm
# The default search starts at 400 pels: a gray picture of 500.
pgmramp -ellipse 500 120 | pnmdepth 15 > wide.pgm
"$ABIC" encode -q --gray wide.pgm wide.abic
mkdir -p autodir
"$ABIC" decode -q --size auto -o autodir page.abic wide.abic
for image in page.pbm wide.pgm; do
  check "--size auto in a batch: PBM and PGM by mode: $image" same_pixels "autodir/$image" "$image"
done

finish
