#!/usr/bin/env bash
# Exit codes, error messages, and that no failure leaves a partial or a
# damaged file behind.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# Usage mistakes: exit 2, before any file is touched.
expect_exit "no subcommand" 2 "$ABIC"
expect_exit "unknown subcommand" 2 "$ABIC" squash page.pbm
expect_exit "unknown option" 2 "$ABIC" encode --colour page.pbm x.abic
expect_exit "decode without --size" 2 "$ABIC" decode page.abic x.pbm
expect_exit "decode --size without a height" 2 "$ABIC" decode --size 1001x page.abic x.pbm
expect_exit "decode --size 0x5" 2 "$ABIC" decode --size 0x5 page.abic x.pbm
expect_exit "decode --size too large for 32 bits" 2 "$ABIC" decode --size 4294967297x1 page.abic x.pbm
expect_exit "three files without --output-dir" 2 "$ABIC" encode page.pbm gray.pgm x.abic
expect_exit "an output name of no known format" 2 "$ABIC" decode --size 1001x731 page.abic x.jpg
expect_exit "--help" 0 "$ABIC" encode --help
check "--help names the options" bash -c '"$ABIC" decode --help | grep -q -- --size'

# Per-file failures: exit 1 and "abic: FILE: what is wrong".
# expect_error NAME MESSAGE COMMAND...
expect_error() {
  local name=$1 message=$2
  shift 2
  local code=0
  "$@" > /dev/null 2> error.txt || code=$?
  if [ "$code" = 1 ] && contains error.txt "$message"; then
    pass "$name"
  else
    fail "$name: exit $code, stderr: $(cat error.txt)"
  fi
}
expect_error "missing input" "abic: nothere.pbm: cannot open: No such file or directory" \
  "$ABIC" encode nothere.pbm x.abic
printf 'hello, world\n' > text.txt
expect_error "unknown format" "abic: text.txt: unknown image format" "$ABIC" encode text.txt x.abic
head -c 5000 page.pbm > cut.pbm
expect_error "truncated PBM" "abic: cut.pbm: PBM data is truncated" "$ABIC" encode cut.pbm x.abic
pnmtopng page.pbm > full.png
head -c 3000 full.png > cut.png
expect_error "truncated PNG" "abic: cut.png: PNG data is truncated" "$ABIC" encode cut.png x.abic
pnmtotiff -g4 page.pbm 2>/dev/null > full.tif
head -c 3000 full.tif > cut.tif
expect_error "truncated TIFF" "abic: cut.tif: " "$ABIC" encode cut.tif x.abic
printf 'P4\n99999999999 2\n' > huge.pbm
expect_error "PBM width beyond 32 bits" "abic: huge.pbm: PBM width is too large" \
  "$ABIC" encode huge.pbm x.abic
printf 'P5\n60000 60000\n255\n' > big.pgm
expect_error "a header claiming 3.6 Gpixel" "larger than this tool accepts" \
  "$ABIC" encode --gray big.pgm x.abic
ppmmake red 4 4 | pnmtopng > red.png
expect_error "colour PNG" "PNG image has colour pixels" "$ABIC" encode red.png x.abic
pgmramp -lr 8 2 | pamtopng -transparent=black > alpha.png 2>/dev/null
expect_error "PNG with transparency" "transparent pixels" "$ABIC" encode --gray alpha.png x.abic
expect_error "gray input without --gray" "is not bi-level: use --gray" "$ABIC" encode gray.pgm x.abic
pgmramp -lr 64 4 > ramp.pgm
expect_error "256 levels without --quantize" "has more than 16 levels: --quantize" \
  "$ABIC" encode --gray ramp.pgm x.abic
expect_exit "--quantize allows it" 0 "$ABIC" encode -q --gray --quantize ramp.pgm x.abic
expect_error "--page beyond the last page" "TIFF file has 1 page, not page 3" \
  bash -c 'pnmtotiff -g4 page.pbm 2>/dev/null > one.tif && "$ABIC" encode --page 3 one.tif x.abic'

# A failure leaves an existing output as it was, and no temporary file.
mkdir keep
echo "old contents" > keep/out.abic
code=$(exit_code "$ABIC" encode text.txt keep/out.abic)
check "bad input: exit 1" [ "$code" = 1 ]
check "bad input: the old output is untouched" bash -c '[ "$(cat keep/out.abic)" = "old contents" ]'
check "bad input: no temporary file left" no_temp_files keep

# A failure while writing: a file-size limit of 64 KB cuts the 90 KB PBM.
echo "old contents" > keep/out.pbm
code=0
(ulimit -f 64 && "$ABIC" decode --size 1001x731 page.abic keep/out.pbm) 2> write.err || code=$?
check "write failure: exit 1" [ "$code" = 1 ]
check "write failure: reported, naming the output" contains write.err "abic: keep/out.pbm: cannot write the output file: File too large"
check "write failure: the old output is untouched" bash -c '[ "$(cat keep/out.pbm)" = "old contents" ]'
check "write failure: no temporary file left" no_temp_files keep
(ulimit -f 64 && "$ABIC" decode -q --size 1001x731 page.abic keep/new.pbm) 2>/dev/null || true
check "write failure: no partial new file" [ ! -e keep/new.pbm ]
check "success: no temporary file left" bash -c \
  '"$ABIC" decode --size 1001x731 page.abic keep/good.pbm && cmp -s keep/good.pbm page.pbm'
check "success: still no temporary file" no_temp_files keep

# An interrupt removes the temporary file it was writing.
"$SAMPLE_PAGE" 4960x7016 big.pbm
"$ABIC" encode -q big.pbm big.abic
mkdir interrupted
"$ABIC" decode --size 4960x7016 --format png big.abic interrupted/big.png &
pid=$!
seen=no
# Writing has begun once a temporary exists: named, or unnamed (O_TMPFILE)
# and seen among the process's open files.
for _ in $(seq 500); do
  if ls -A interrupted | grep -q abic-tmp ||
    ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$PWD/interrupted/"; then
    seen=yes
    break
  fi
  sleep 0.005
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ "$seen" = yes ]; then
  check "interrupt: no temporary file left" no_temp_files interrupted
  check "interrupt: no output either" [ ! -e interrupted/big.png ]
else
  echo "skipped: interrupt (the decode finished before it could be interrupted)"
fi

# Guards against overwriting what is probably a second input.
cp gray.pgm second.pgm
expect_error "encode A B where B is an image" "not overwriting second.pgm" \
  "$ABIC" encode page.pbm second.pgm
check "... B is untouched" cmp -s second.pgm gray.pgm
expect_exit "... unless --force" 0 "$ABIC" encode -q --force page.pbm second.pgm
cp page.abic other.abic
expect_error "decode A B.abic" "not overwriting other.abic" \
  "$ABIC" decode --size 1001x731 page.abic other.abic
expect_error "output is the input itself" "is the input itself" \
  "$ABIC" decode --force --size 1001x731 other.abic other.abic
check "... and the input is untouched" cmp -s other.abic page.abic

finish
