#!/usr/bin/env bash
# Outputs whose names the tool made up (a batch's, into --output-dir) never
# replace an existing file without --force: the file is named, the others
# of the batch go on, and what was there is left as it was.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# name|the command, run in a fresh folder holding a.pbm, c.pbm, a.abic and
#   b.abic|the existing file it would write|the other output|what happens to
#   the existing file (kept or replaced)
cases=(
  "decode -o . over the page it was made from|decode -s 1001x731 -o . a.abic b.abic|./a.pbm|b.pbm|kept"
  "decode -o . --force|decode -s 1001x731 --force -o . a.abic b.abic|./a.pbm|b.pbm|replaced"
  "encode -o DIR over an older stream|encode -o out a.pbm c.pbm|out/a.abic|out/c.abic|kept"
  "encode -o DIR --force|encode --force -o out a.pbm c.pbm|out/a.abic|out/c.abic|replaced"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name command target other fate <<< "$entry"
  rm -rf run && mkdir -p run/out && cd run
  cp ../page.pbm a.pbm
  cp ../page.pbm c.pbm
  cp ../page.abic a.abic
  cp ../page.abic b.abic
  echo "old contents" > "$target"
  code=0
  # shellcheck disable=SC2086
  "$ABIC" $command 2> run.err || code=$?
  check "$name: the other input is converted all the same" [ -s "$other" ]
  if [ "$fate" = kept ]; then
    check "$name: exit 1" [ "$code" = 1 ]
    check "$name: names the file and --force" \
      contains run.err "not overwriting $target, which already exists (--force overwrites)"
    check "$name: the file is as it was" bash -c "[ \"\$(cat $target)\" = 'old contents' ]"
  else
    check "$name: exit 0" [ "$code" = 0 ]
    check "$name: the file is replaced" cmp -s "$target" "$other"
  fi
  cd ..
done

# A name the user gave keeps the single-file rules: a new stream over an
# old one is written (the guard is for images, the likely inputs).
cp page.abic given.abic
expect_exit "encode INPUT OUTPUT over an existing stream" 0 "$ABIC" encode -q page.pbm given.abic

finish
