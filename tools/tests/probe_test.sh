#!/usr/bin/env bash
# abic probe end to end: the sizes it prints decode the stream back to the
# image, and the messages and exit codes of the cases where it cannot work.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# A fax page cut to 1000 lines (a whole scan of the default widths).
"$SAMPLE_PAGE" 1728x1000 fax.pbm
"$ABIC" encode -q fax.pbm fax.abic
code=0
"$ABIC" probe fax.abic > found.txt 2> probe.err || code=$?
check "fax page: exit 0" [ "$code" = 0 ]
check "fax page: the true size comes first" bash -c 'head -1 found.txt | grep -q "^--size 1728x1000 "'
check "fax page: it says the size reproduces the stream" contains found.txt "reproduces the stream exactly"
check "--best prints the options alone" bash -c '[ "$("$ABIC" probe --best fax.abic)" = "--size 1728x1000" ]'
# shellcheck disable=SC2046  # the options are meant to split into words
"$ABIC" decode -q $("$ABIC" probe --best --widths 1000-2000 fax.abic) fax.abic back.pbm
check "the size found decodes the page" cmp -s <(pnmtopnm -plain fax.pbm) <(pnmtopnm -plain back.pbm)
check "--width: the height" bash -c '"$ABIC" probe --width 1728 fax.abic | head -1 | grep -q "^--size 1728x1000 "'
check "standard input" bash -c '"$ABIC" probe --best --width 1728 - < fax.abic | grep -qx -- "--size 1728x1000"'
check "--verbose tells what the widths came to" \
  bash -c '"$ABIC" probe -v --widths 1700-1800 fax.abic 2>&1 >/dev/null | grep -q "reproduced the stream"'

# Gray: 97x61 in 16 levels, a narrow picture, so outside the default widths.
check "gray: the gray reading comes first" \
  bash -c '"$ABIC" probe --widths 9-300 gray.abic | head -1 | grep -q -- "^--size 97x61 --gray "'
check "gray: the bi-level reading of the planes follows" \
  bash -c '"$ABIC" probe --width 97 gray.abic | grep -q -- "^--size 97x244 "'
"$ABIC" decode -q $("$ABIC" probe --best --width 97 gray.abic) gray.abic gray_back.pgm
check "gray: the size found decodes the picture" cmp -s <(pnmtopnm -plain gray.pgm) <(pnmtopnm -plain gray_back.pgm)
code=0
"$ABIC" probe gray.abic > /dev/null 2> outside.err || code=$?
check "a width outside the default range: exit 1" [ "$code" = 1 ]
check "a width outside the default range: --widths is suggested" contains outside.err "(--widths)"

# A stream that lost its end: no exact size, the best partial reading, exit 1.
head -c $(($(stat -c %s fax.abic) - 40)) fax.abic > cut.abic
code=0
"$ABIC" probe cut.abic > cut.out 2> cut.err || code=$?
check "cut stream: exit 1" [ "$code" = 1 ]
check "cut stream: no exact size" contains cut.err "abic: cut.abic: no exact size"
check "cut stream: the partial reading has the true width" \
  contains cut.err "abic: cut.abic: warning: --size 1728x"
check "cut stream: nothing on standard output" [ ! -s cut.out ]
code=0
"$ABIC" probe --width 1728 cut.abic > /dev/null 2> cut_width.err || code=$?
check "cut stream, --width: exit 1" [ "$code" = 1 ]
check "cut stream, --width: no exact size" contains cut_width.err "no exact size with width 1728"

# Zero padding, as another writer might add.
cat fax.abic <(head -c 3 /dev/zero) > padded.abic
expect_exit "padded stream: exit 1" 1 "$ABIC" probe --widths 1700-1800 padded.abic

# Narrow widths: only with --width, which lists every height that fits.
pbmmake -gray 7 50 > narrow.pbm
"$ABIC" encode -q narrow.pbm narrow.abic
check "width 7: the true height is among those listed" \
  bash -c '"$ABIC" probe --width 7 narrow.abic | grep -q "^--size 7x50 "'
expect_exit "--widths below 9" 2 "$ABIC" probe --widths 5-20 narrow.abic

# Usage and input mistakes.
expect_exit "no input" 2 "$ABIC" probe
expect_exit "--width with --widths" 2 "$ABIC" probe --width 9 --widths 9-20 fax.abic
expect_exit "--widths backwards" 2 "$ABIC" probe --widths 20-9 fax.abic
expect_exit "--width 0" 2 "$ABIC" probe --width 0 fax.abic
: > empty.abic
expect_exit "an empty file" 1 "$ABIC" probe empty.abic
expect_exit "a missing file" 1 "$ABIC" probe nothere.abic
check "--help says what a scan costs" bash -c '"$ABIC" probe --help | grep -q "on 4 cores"'

finish
