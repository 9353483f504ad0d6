#!/usr/bin/env bash
# What files cost the tool, in memory and on disk: hostile files refused at
# a cost that follows the bytes they hold, not the image they claim; inputs
# without end cut off; decoding in memory that follows the width, not the
# page; no temporary file outliving a kill; rewritten outputs keeping their
# mode; names up to the file system's limit.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tool_test_lib.sh"
: "${PEAK_MEMORY:?set PEAK_MEMORY to the abic_peak_memory binary}"
make_references

# Peak memory bounds, in KiB: a fixed part for the process (the C++ and
# image libraries, the output buffer), and a part per byte of input.  The
# sanitizers' shadow memory and quarantine cost more of both.
base_kib=24576
per_input_byte=4
# grep -c reads to the end: with pipefail, a grep -q that stops early
# would let ldd die of SIGPIPE and the test read "no sanitizer".
if ldd "$ABIC" 2>/dev/null | grep -c 'libasan\|libtsan' >/dev/null; then
  base_kib=131072
  per_input_byte=8
fi

# peak_kib COMMAND...: runs COMMAND (stderr to error.txt) and prints its
# exit code and its peak resident memory in KiB.
peak_kib() {
  local code=0
  "$PEAK_MEMORY" peak.txt "$@" > /dev/null 2> error.txt || code=$?
  echo "$code $(cat peak.txt)"
}

# bounded NAME CODE MESSAGE LIMIT_KIB COMMAND...: COMMAND exits with CODE,
# says MESSAGE on stderr (unless empty), and peaks under LIMIT_KIB.
bounded() {
  local name=$1 want=$2 message=$3 limit=$4
  shift 4
  local code kib
  read -r code kib < <(peak_kib "$@")
  if [ "$code" != "$want" ]; then
    fail "$name: exit $code, wanted $want: $(cat error.txt)"
  elif [ -n "$message" ] && ! contains error.txt "$message"; then
    fail "$name: stderr lacks \"$message\": $(cat error.txt)"
  elif [ "$kib" -gt "$limit" ]; then
    fail "$name: peak memory $kib KiB, bound $limit KiB"
  else
    pass "$name ($kib KiB, bound $limit KiB)"
  fi
}

# Files claiming a 32768 x 32768 page (2^30 pixels, the tool's limit) and
# holding a megabyte at most: each must be refused with memory in
# proportion to its size.  Then: the encode options, and what is said.
/usr/bin/python3 "$here/make_hostile_files.py"
hostile=(
  "padded.png|--gray|PNG data is truncated"
  "padded_interlaced.png|--gray|PNG data is truncated"
  "padded_palette.png|--gray|PNG data is truncated"
  "junk_data.png|--gray|bad PNG data"
  "junk_data_interlaced.png|--gray|bad PNG data"
  "junk_data_16bit.png|--gray|PNG data is truncated"
  "rows_then_end.png|--gray|Not enough image data"
  "claims.pgm|--gray|PGM data is truncated"
  "claims.pbm||PBM data is truncated"
  "claims_plain.pgm|--gray|plain PGM data is truncated"
  "strip_beyond_end.tif|--gray|damaged or truncated at row 0: Read error;"
)
for entry in "${hostile[@]}"; do
  IFS='|' read -r file options message <<< "$entry"
  size=$(stat -c %s "$file")
  # shellcheck disable=SC2086
  bounded "$file refused" 1 "$message" $((base_kib + per_input_byte * size / 1024)) \
    "$ABIC" encode $options "$file" x.abic
done
check "a strip that fails to load names no scanline of its own" \
  bash -c '! "$ABIC" encode strip_beyond_end.tif x.abic 2>&1 | grep -q 4294967295'

# Inputs without end are cut off at what the largest image needs: for
# encode the --max-pixels limit at 2 bytes a pixel and an eighth more, for
# decode what a stream of the size can hold (2 bytes a decision).
bounded "/dev/zero to encode" 1 "input too large" $((base_kib + 4 * 1024)) \
  "$ABIC" encode --max-pixels 1000000 /dev/zero x.abic
bounded "/dev/zero to decode" 1 "input too large" $((base_kib + 4 * 1024)) \
  "$ABIC" decode --size 1000x1000 /dev/zero x.pbm
bounded "a pipe without end" 1 "input too large" $((base_kib + 4 * 1024)) \
  bash -c 'yes P5 | "$ABIC" encode --max-pixels 1000000 - x.abic'

# Decode takes the readers' pixel limit, raised or lowered by --max-pixels.
head -c 10 page.abic > ten.abic
bounded "an absurd --size needs --max-pixels" 1 "larger than this tool decodes" $base_kib \
  "$ABIC" decode --gray --size 100000x100000 ten.abic x.pgm
check "... nothing written" [ ! -e x.pgm ]
bounded "... refused before the input is read" 1 "larger than this tool decodes" $base_kib \
  "$ABIC" decode --size 100000x100000 /dev/zero x.pbm
expect_exit "--max-pixels lowers the limit" 1 "$ABIC" decode --max-pixels 1000 --size 1001x731 page.abic x.pbm
expect_exit "--max-pixels raises it" 0 "$ABIC" decode -q --max-pixels 731731 --size 1001x731 page.abic x.pbm
expect_exit "encode honours --max-pixels" 1 "$ABIC" encode --max-pixels 731730 page.pbm x.abic

# Decoding streams rows to the writer: a 16000 x 16000 page (32 MB bi-level)
# and an 8000 x 8000 gray picture (32 MB as 4-bit pixels) cost a few lines,
# the stream and libraries' buffers, whatever the format.
"$SAMPLE_PAGE" 16000x16000 wide.pbm
"$ABIC" encode -q wide.pbm wide.abic
"$SAMPLE_PAGE" 8000x8000 square.pbm
"$ABIC" encode -q --gray square.pbm square.abic
for format in pbm png tif; do
  bounded "16000x16000 decoded to $format" 0 "" \
    $((base_kib + 2 * $(stat -c %s wide.abic) / 1024 + 16000 / 16)) \
    "$ABIC" decode -q --size 16000x16000 wide.abic "wide_out.$format"
done
for format in pgm png tif; do
  bounded "8000x8000 gray decoded to $format" 0 "" \
    $((base_kib + 2 * $(stat -c %s square.abic) / 1024 + 8000 / 16)) \
    "$ABIC" decode -q --gray --size 8000x8000 square.abic "square_out.$format"
done
check "the streamed PBM is the page" cmp -s wide_out.pbm wide.pbm
check "the streamed TIFF is the page" bash -c 'tifftopnm wide_out.tif 2>/dev/null | cmp -s - wide.pbm'
check "the streamed PNG is the page" bash -c 'pngtopnm wide_out.png | cmp -s - wide.pbm'
check "the gray PGM, TIFF and PNG agree" bash -c \
  'cmp -s <(tifftopnm square_out.tif 2>/dev/null) <(pngtopnm square_out.png) &&
   cmp -s square_out.pgm <(pngtopnm square_out.png)'
check "a TIFF to standard output is the TIFF to a file" \
  bash -c '"$ABIC" decode -q --gray --size 8000x8000 --format tiff square.abic - | cmp -s - square_out.tif'

# Rows are written as they are decoded, so --strict must still write
# nothing for a short stream: to a file in any format, and to standard
# output, which is checked before any byte goes out.
head -c 2000 page.abic > short.abic
for format in pbm png tif; do
  expect_exit "--strict, short stream to $format: fails" 1 \
    "$ABIC" decode --strict --size 1001x731 short.abic "strict.$format"
  check "... nothing written" [ ! -e "strict.$format" ]
done
code=0
"$ABIC" decode --strict --size 1001x731 short.abic - > strict_stdout.pbm 2> /dev/null || code=$?
check "--strict, short stream to standard output: fails, writing nothing" \
  bash -c '[ "$1" = 1 ] && [ ! -s strict_stdout.pbm ]' _ "$code"
check "--strict, whole stream to standard output: the image" \
  bash -c '"$ABIC" decode --strict --size 1001x731 page.abic - | cmp -s - page.pbm'

# A kill leaves no temporary behind, and the old output as it was.
printf 'old output\n' > old.txt
for format in png tif pgm; do
  mkdir -p "killed_$format"
  left=0
  for round in 1 2 3; do
    cp old.txt "killed_$format/out.$format"
    "$ABIC" decode -q --gray --size 8000x8000 square.abic "killed_$format/out.$format" &
    pid=$!
    sleep "0.0$round"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    no_temp_files "killed_$format" || left=$((left + 1))
    cmp -s old.txt "killed_$format/out.$format" || cmp -s "square_out.$format" "killed_$format/out.$format" ||
      fail "killed $format: the output is neither old nor new"
  done
  check "SIGKILL while writing $format: no temporary left in 3 kills" [ "$left" = 0 ]
done

# Where temporaries have names (no O_TMPFILE), a later run removes those of
# processes of this host that are gone, and no others.
host_tag() {
  local name hash=-3750763034362895579 i c  # FNV-1a, 64 bits
  name=$(uname -n)
  for ((i = 0; i < ${#name}; i++)); do
    printf -v c '%d' "'${name:i:1}"
    hash=$(( (hash ^ c) * 1099511628211 ))
  done
  printf '%08x' $((hash & 0xFFFFFFFF))
}
mkdir stale
true & dead=$!
wait "$dead"
touch "stale/.out.pbm.abic-tmp-$(host_tag)-$dead-0" "stale/.out.pbm.abic-tmp-$(host_tag)-$$-0" \
  "stale/.out.pbm.abic-tmp-00000000-$dead-0"
"$ABIC" decode -q --size 1001x731 page.abic stale/out.pbm
check "a dead process's temporary is removed" [ ! -e "stale/.out.pbm.abic-tmp-$(host_tag)-$dead-0" ]
check "a live process's temporary stays" [ -e "stale/.out.pbm.abic-tmp-$(host_tag)-$$-0" ]
check "another host's temporary stays" [ -e "stale/.out.pbm.abic-tmp-00000000-$dead-0" ]

# A rewritten output keeps its mode (and, for root, its owner).
cp page.pbm private.pbm
chmod 600 private.pbm
"$ABIC" decode -q --size 1001x731 page.abic private.pbm
check "a 0600 output stays 0600" [ "$(stat -c %a private.pbm)" = 600 ]
chmod 640 private.pbm
"$ABIC" decode -q --force --size 1001x731 --format tiff page.abic private.pbm
check "a 0640 output stays 0640 through TIFF" [ "$(stat -c %a private.pbm)" = 640 ]
if [ "$(id -u)" = 0 ]; then
  chown 4321:4321 private.pbm
  "$ABIC" decode -q --size 1001x731 page.abic private.pbm
  check "root keeps the output's owner" [ "$(stat -c %u:%g private.pbm)" = 4321:4321 ]
fi
(umask 077 && "$ABIC" decode -q --size 1001x731 page.abic fresh.pbm)
check "a new output follows the umask" [ "$(stat -c %a fresh.pbm)" = 600 ]

# A symbolic link as output is replaced by the file, never followed.
cp page.pbm target.pbm
ln -s target.pbm link.pbm
"$ABIC" decode -q --force --size 1001x731 --format png page.abic link.pbm
check "a symlinked output is replaced" bash -c '[ ! -L link.pbm ] && [ -f link.pbm ]'
check "... and what it pointed at is untouched" cmp -s target.pbm page.pbm

# Names up to 255 bytes, the longest a directory entry can hold.
for length in 238 250 255; do
  name=$(printf 'n%.0s' $(seq $((length - 4)))).pbm
  check "a $length-byte output name" bash -c \
    '"$ABIC" decode -q --size 1001x731 page.abic "$1" && cmp -s "$1" page.pbm' _ "$name"
  check "... twice (replacing it)" bash -c \
    '"$ABIC" decode -q --size 1001x731 page.abic "$1" && cmp -s "$1" page.pbm' _ "$name"
done
check "long names leave no temporary" no_temp_files .

finish
