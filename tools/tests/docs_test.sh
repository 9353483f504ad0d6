#!/usr/bin/env bash
# What the README, the manual and --help promise a new user: the examples
# run on ordinary data as written, the help says where the manual is before
# anything is installed, and every build option is listed.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/tools/tests/tool_test_lib.sh"
"$SAMPLE_PAGE" 1728x1100 fax.pbm
pnmtotiff -g4 fax.pbm > fax.tif 2>/dev/null
pgmramp -lr 300 200 | pnmtopng > scan.png       # an 8-bit scan: 256 levels
"$SAMPLE_PAGE" 1728x900 back.pbm
pnmtotiff -g4 back.pbm > back.tif 2>/dev/null
tiffcp fax.tif back.tif doc.tif

abic() { "$ABIC" "$@"; }
export -f abic
export ABIC

# name@the example as documented@what stderr then holds
examples=(
  "encode a fax TIFF@abic encode fax.tif fax.abic@decode with --size 1728x1100"
  "decode it to PNG@abic decode --size 1728x1100 fax.abic fax.png && pngtopnm fax.png | cmp -s - fax.pbm@"
  "an 8-bit scan, rounded@pngtopnm scan.png | abic encode --gray --quantize - scan.abic@decode with --size 300x200 --gray"
  "every page of a TIFF@abic encode --pages all doc.tif doc.abic && [ -s doc-1.abic ] && [ -s doc-2.abic ]@doc.tif, page 2: decode with --size 1728x900"
  "a batch of one page size@abic encode -o streams fax.tif back.tif && abic decode -q --size 1728x1100 --format tiff -o pages streams/fax.abic@"
)
for entry in "${examples[@]}"; do
  IFS='@' read -r name command says <<< "$entry"
  check "$name: runs as documented" bash -c "$command" 2> example.err
  [ -z "$says" ] || check "$name: says what the documentation shows" contains example.err "$says"
done
expect_exit "the 8-bit scan without --quantize is refused, as documented" 1 \
  bash -c 'pngtopnm scan.png | "$ABIC" encode --gray - x.abic'

check "--help says where the manual is before installing" bash -c \
  '"$ABIC" --help | grep -q "man -l doc/abic.1"'
for option in $(grep -o '^option(ABIC_[A-Z_]*' "$source_dir/CMakeLists.txt" | cut -c8-); do
  check "the README lists the build option $option" contains "$source_dir/README.md" "\`$option\`"
done

finish
