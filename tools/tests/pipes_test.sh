#!/usr/bin/env bash
# Standard input and output: pipes in both directions, and standard output
# carrying image bytes only, even when the library warns about a short stream.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

check "encode from stdin to stdout" bash -c '"$ABIC" encode -q < page.pbm | cmp -s - page.abic'
check "encode - - reads a TIFF from a pipe" bash -c \
  'pnmtotiff -g4 page.pbm 2>/dev/null | "$ABIC" encode -q - - | cmp -s - page.abic'
check "decode from stdin to stdout" bash -c \
  '"$ABIC" decode --size 1001x731 < page.abic | cmp -s - page.pbm'
check "encode | decode in one pipe" bash -c \
  '"$ABIC" encode -q - - < page.pbm | "$ABIC" decode --size 1001x731 - - | cmp -s - page.pbm'
check "decode to stdout as PNG by --format" bash -c \
  '"$ABIC" decode --size 1001x731 --format png page.abic - | pngtopnm | cmp -s - page.pbm'
check "gray decode to stdout as PGM" bash -c \
  '"$ABIC" decode --gray --size 97x61 - < gray.abic | cmp -s - gray.pgm'
check "encode's notes go to stderr, not into the stream" bash -c \
  '"$ABIC" encode -v page.pbm - 2>/dev/null | cmp -s - page.abic'

# A truncated stream decoded to "-": a complete, valid image of the full
# size, nothing but the image on stdout, the short stream reported on stderr.
head -c 2000 page.abic > short.abic
code=0
"$ABIC" decode --size 1001x731 - - < short.abic > short.pbm 2> short.err || code=$?
check "truncated stream: exit 0 (a warning, not a failure)" [ "$code" = 0 ]
check "truncated stream: stdout is a valid PBM of the full size" bash -c \
  'pnmfile short.pbm | grep -q "1001 by 731"'
check "truncated stream: stdout holds exactly the image" \
  [ "$(stat -c %s short.pbm)" = "$(stat -c %s page.pbm)" ]
check "truncated stream: no library message in the image" bash -c '! grep -aq bytestring short.pbm'
check "truncated stream: reported on stderr" contains short.err "warning: the stream ends before"
check "truncated stream: the rows before the cut decode right" bash -c \
  'pamcut -top 0 -height 20 short.pbm | cmp -s - <(pamcut -top 0 -height 20 page.pbm)'
"$ABIC" decode --size 1001x731 --format png - - < short.abic 2>/dev/null > short.png
check "truncated stream as PNG to stdout is a valid PNG" bash -c 'pngtopnm short.png | pnmfile - | grep -q "1001 by 731"'
# Each short file is reported, not just the first one the library noticed.
cp short.abic short2.abic
"$ABIC" decode -q --size 1001x731 -o each short.abic short2.abic 2> each.err || true
check "each short stream of a batch is reported" \
  [ "$(grep -c "warning: the stream ends before" each.err)" = 2 ]

code=0
"$ABIC" decode --strict --size 1001x731 short.abic strict.pbm 2> strict.err || code=$?
check "--strict: a short stream fails" [ "$code" = 1 ]
check "--strict: nothing written" [ ! -e strict.pbm ]

finish
