#!/usr/bin/env bash
# Multi-image input: a multi-page TIFF and a stream of PNM images (what
# tifftopnm makes of one) warn when pages are left out, --page N codes one,
# --pages all codes each into NAME-1.abic, NAME-2.abic, ...
source "$(dirname "$0")/tool_test_lib.sh"
"$SAMPLE_PAGE" 300x200 p1.pbm
"$SAMPLE_PAGE" 320x240 p2.pbm
"$SAMPLE_PAGE" 240x330 p3.pbm
sizes=(300x200 320x240 240x330)
for page in 1 2 3; do pnmtotiff -g4 "p$page.pbm" > "p$page.tif" 2>/dev/null; done
tiffcp p1.tif p2.tif p3.tif three.tif

# name|how the input is made|what its pages are called
inputs=(
  "multi-page TIFF|cat three.tif|pages"
  "PNM stream from tifftopnm|tifftopnm three.tif|images"
  "plain PBM stream|for p in p1 p2 p3; do pnmtoplainpnm \$p.pbm; done|images"
)
for entry in "${inputs[@]}"; do
  IFS='|' read -r name make unit <<< "$entry"
  bash -c "$make" > in.img 2>/dev/null
  rm -f doc*.abic
  "$ABIC" encode - doc.abic < in.img 2> one.err
  check "$name: page 1 coded by default" \
    bash -c "\"\$ABIC\" decode -q --size ${sizes[0]} doc.abic | cmp -s - p1.pbm"
  check "$name: warned that 2 pages are left out" contains one.err "has 3 $unit; coding the first only"
  "$ABIC" encode -q --page 3 in.img doc.abic
  check "$name: --page 3" bash -c "\"\$ABIC\" decode -q --size ${sizes[2]} doc.abic | cmp -s - p3.pbm"

  code=0
  "$ABIC" encode --pages all - doc.abic < in.img 2> all.err || code=$?
  check "$name: --pages all: exit 0, no warning" bash -c "[ $code = 0 ] && ! grep -q warning all.err"
  for page in 1 2 3; do
    check "$name: --pages all: doc-$page.abic is page $page" bash -c \
      "\"\$ABIC\" decode -q --size ${sizes[page - 1]} doc-$page.abic | cmp -s - p$page.pbm"
    check "$name: --pages all: page $page's size told" \
      contains all.err "stdin, page $page: decode with --size ${sizes[page - 1]}"
  done
done

# Names the tool makes up keep what exists, unless forced.
echo "old contents" > doc-2.abic
code=0
"$ABIC" encode --pages all three.tif doc.abic 2> kept.err || code=$?
check "--pages all over an existing doc-2.abic: exit 1" [ "$code" = 1 ]
check "... names it" contains kept.err "three.tif, page 2: not overwriting doc-2.abic, which already exists"
check "... leaves it" bash -c '[ "$(cat doc-2.abic)" = "old contents" ]'
check "... writes the other pages" bash -c "[ -s doc-1.abic ] && [ -s doc-3.abic ]"
expect_exit "... --force replaces it" 0 "$ABIC" encode -q --force --pages all three.tif doc.abic
mkdir -p batch
"$ABIC" encode -q --pages all -o batch three.tif
check "--pages all into --output-dir: DIR/STEM-N.abic" \
  bash -c "cmp -s batch/three-1.abic doc-1.abic && cmp -s batch/three-3.abic doc-3.abic"

expect_exit "--pages all to standard output" 2 bash -c '"$ABIC" encode --pages all three.tif - > /dev/null'
expect_exit "--pages with a value other than all" 2 "$ABIC" encode --pages 2 three.tif doc.abic
expect_exit "--page and --pages together" 2 "$ABIC" encode --page 2 --pages all three.tif doc.abic

# And back: several streams decoded into the pages of one TIFF (-o NAME.tif).
pamflip -lr p1.pbm > q2.pbm
pamflip -r180 p1.pbm > q3.pbm
for page in p1 q2 q3; do "$ABIC" encode -q "$page.pbm" "$page.abic"; done
code=0
"$ABIC" decode --size 300x200 -o doc.tif p1.abic q2.abic q3.abic 2> doc.err || code=$?
check "-o doc.tif: exit 0, a file" bash -c "[ $code = 0 ] && [ -f doc.tif ]"
check "-o doc.tif: three pages" [ "$(tiffinfo doc.tif 2>/dev/null | grep -c 'TIFF Directory')" = 3 ]
"$ABIC" encode -q --pages all doc.tif back.abic
for page in 1 2 3; do
  want=$(echo p1 q2 q3 | cut -d' ' -f$page)
  check "-o doc.tif: page $page is $want, in order" bash -c \
    "\"\$ABIC\" decode -q --size 300x200 back-$page.abic | cmp -s - $want.pbm"
done
head -c 200 q2.abic > cut.abic
rm -f strict.tif
expect_exit "-o doc.tif --strict with a cut stream" 1 \
  "$ABIC" decode --strict --size 300x200 -o strict.tif p1.abic cut.abic
check "... writes no document" [ ! -e strict.tif ]
"$ABIC" decode --size 300x200 -o short.tif p1.abic cut.abic 2> short.err
check "... without --strict, the page's stream is named" contains short.err "abic: cut.abic: warning:"
# Pages of different sizes: each page's line in the manifest, and the
# document back from it.
rm -f doc-*.abic
"$ABIC" encode -q --pages all --sizes pages.tsv three.tif doc.abic
for page in 1 2 3; do
  check "--pages all --sizes: page $page's line" \
    bash -c "grep -qxF \"doc-$page.abic\$(printf '\t')${sizes[page - 1]/x/$(printf '\t')}\$(printf '\t')bilevel\" pages.tsv"
done
"$ABIC" decode --sizes pages.tsv -o mixed.tif doc-1.abic doc-2.abic doc-3.abic
"$ABIC" encode -q --pages all mixed.tif again.abic
for page in 1 2 3; do
  check "-o mixed.tif --sizes: page $page of ${sizes[page - 1]}" bash -c \
    "\"\$ABIC\" decode -q --size ${sizes[page - 1]} again-$page.abic | cmp -s - p$page.pbm"
done
printf 'doc-2.abic\t320\t239\tbilevel\n' >> pages.tsv
expect_exit "-o NAME.tif --sizes with a size that does not reproduce its stream" 1 \
  "$ABIC" decode --sizes pages.tsv -o wrong.tif doc-1.abic doc-2.abic
check "... writes no document" [ ! -e wrong.tif ]

mkdir -p folder.tif
"$ABIC" decode -q --size 300x200 -o folder.tif p1.abic q2.abic
check "-o an existing folder named .tif stays a folder" [ -f folder.tif/q2.pbm ]

finish
