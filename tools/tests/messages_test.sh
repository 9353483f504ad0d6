#!/usr/bin/env bash
# What the tool says when something is wrong: its own words rather than the
# parser's, the file at fault named (the output when the output fails),
# and nothing said after a failure as if all went well.
source "$(dirname "$0")/tool_test_lib.sh"
make_references
printf 'P5\n60000 60000\n255\n' > huge.pgm

# name|command (run by bash; no |)|exit|stderr holds|stderr must not hold
cases=(
  "--page 0|\"\$ABIC\" encode --page 0 page.pbm x.abic|2|--page: expected a page number, 1 for the first, not '0'|000000"
  "--jobs abc|\"\$ABIC\" encode -j abc page.pbm x.abic|2|--jobs: expected a number of threads from 1 to 1024, or 0 for one per core, not 'abc'|not in range"
  "--jobs 2000|\"\$ABIC\" decode -j 2000 -s 1001x731 page.abic x.pbm|2|expected a number of threads|not in range"
  "probe --jobs abc|\"\$ABIC\" probe -j abc page.abic|2|--jobs: expected a number of threads|not in range"
  "probe --max-height 0|\"\$ABIC\" probe --max-height 0 page.abic|2|--max-height: expected a number of lines|not in range"
  "encode --size|\"\$ABIC\" encode --size 1001x731 page.pbm x.abic|2|--size: encode takes the size from the image (--size is for decode)|not expected"
  "decode --page|\"\$ABIC\" decode --page 2 -s 1001x731 page.abic x.pbm|2|--page: a stream holds one image (--page is for encode)|not expected"
  "an unknown option|\"\$ABIC\" decode --colour -s 1001x731 page.abic x.pbm|2|unknown option --colour for abic decode|not expected"
  "output in a missing folder|\"\$ABIC\" encode page.pbm nowhere/x.abic|1|abic: nowhere/x.abic: cannot create the output file: No such file or directory|abic: page.pbm"
  "encode to a full standard output|\"\$ABIC\" encode page.pbm - > /dev/full|1|abic: page.pbm: cannot write to standard output: No space left on device|decode with"
  "an image over the pixel limit|\"\$ABIC\" encode --gray huge.pgm x.abic|1|PGM image of 60000x60000 pixels is larger than this tool accepts (at most 1073741824 pixels)|decode with"
  "decode to a full standard output|\"\$ABIC\" decode -s 1001x731 page.abic - > /dev/full|1|cannot write to standard output: No space left on device|warning"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name command want says never <<< "$entry"
  code=0
  bash -c "$command" 2> case.err > /dev/null || code=$?
  check "$name: exit $want" [ "$code" = "$want" ]
  check "$name: says so" contains case.err "$says"
  check "$name: and not the rest" bash -c "! grep -qF -- '$never' case.err"
done

finish
