#!/usr/bin/env bash
# Batches: several inputs into --output-dir on several threads, one bad file
# reported while the rest go on, a summary, and the exit code.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

mkdir in
cp page.pbm in/a.pbm
pnmtopng page.pbm > in/b.png
pnmtotiff -g4 page.pbm 2>/dev/null > in/c.tif
printf 'P4\n1001 731\n' > in/bad.pbm  # a header without its raster
cp page.pbm in/d.pbm

code=0
"$ABIC" encode -j 3 -o out in/a.pbm in/b.png in/bad.pbm in/c.tif in/d.pbm 2> batch.err || code=$?
check "one bad file: exit 1" [ "$code" = 1 ]
check "one bad file: it is named, with what is wrong" contains batch.err "abic: in/bad.pbm: PBM data is truncated"
for name in a b c d; do
  check "one bad file: $name converted all the same" cmp -s "out/$name.abic" page.abic
done
check "one bad file: no output for it" [ ! -e out/bad.abic ]
check "one bad file: summary" contains batch.err "abic: 5 files: 4 converted, 1 failed"
check "no progress bar when stderr is not a terminal" bash -c "! grep -q $'\r' batch.err"
check "each file's size to decode with" [ "$(grep -c -- '--size 1001x731' batch.err)" = 4 ]
check "no temporary file left" no_temp_files out

code=0
"$ABIC" decode -q -j 0 --size 1001x731 --format png -o back out/a.abic out/b.abic out/c.abic \
  2> back.err || code=$?
check "all good: exit 0" [ "$code" = 0 ]
check "all good: -q prints nothing" [ ! -s back.err ]
for name in a b c; do
  check "decoded $name.png reads back as the page" bash -c "pngtopnm back/$name.png | cmp -s - page.pbm"
done

# The same batch on one thread and on many gives the same streams.
"$ABIC" encode -q -j 1 -o serial in/a.pbm in/b.png in/c.tif in/d.pbm
"$ABIC" encode -q -j 8 -o parallel in/a.pbm in/b.png in/c.tif in/d.pbm
check "-j 1 and -j 8 agree" diff -r serial parallel

# On a terminal (script(1) gives us one): a bar counting the files.
if command -v script > /dev/null && script -qec true /dev/null > /dev/null 2>&1; then
  script -qec "\"$ABIC\" encode -o tty in/a.pbm in/b.png in/c.tif" /dev/null > tty.txt
  check "progress bar on a terminal" contains tty.txt "[##############################] 3/3"
  code=0
  script -qec "\"$ABIC\" decode --size 1001x731 page.abic" /dev/null > tty.txt || code=$?
  check "no image data to a terminal: exit 2" [ "$code" = 2 ]
  check "no image data to a terminal: said why" contains tty.txt "not writing image data to a terminal"
fi

mkdir -p x y
cp page.pbm x/same.pbm
cp page.pbm y/same.pbm
expect_exit "two inputs with one output name" 2 "$ABIC" encode -o dup x/same.pbm y/same.pbm
expect_exit "stdin in a batch" 2 "$ABIC" encode -o dup - in/a.pbm
touch notadir
expect_exit "--output-dir that is a file" 2 "$ABIC" encode -o notadir in/a.pbm

finish
