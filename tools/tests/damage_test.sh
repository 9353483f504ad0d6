#!/usr/bin/env bash
# Damaged data inside a sound container: libtiff's fax decoders pad a bad
# row and go on, so the file reads, but the image is not the stored page.
# The tool must say so (counted, one line per file), and --strict must
# refuse to code it.  Where libtiff gives up on a row rather than padding
# it, the file is refused whatever the options.
source "$(dirname "$0")/tool_test_lib.sh"
"$SAMPLE_PAGE" 1728x2376 fax.pbm

# damage FILE OFFSET COUNT: overwrites COUNT bytes at OFFSET with zeros.
damage() {
  head -c "$3" /dev/zero | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# name|how the TIFF is made|bytes damaged at|how many|what abic does
# (sound: no warning; warn: coded with a warning; refuse: exit 1 either way)
cases=(
  "G4, 4 bytes zeroed|pnmtotiff -g4 fax.pbm|30000|4|warn"
  "G3 1-D, 10 bytes zeroed|pnmtotiff -g3 fax.pbm > g3.tif && tiffcp -c g3:1d g3.tif /dev/stdout|20000|10|warn"
  "G3 2-D, a row given up|pnmtotiff -g3 fax.pbm > g3.tif && tiffcp -c g3:2d g3.tif /dev/stdout|20000|10|refuse"
  "G4 sound|pnmtotiff -g4 fax.pbm|0|0|sound"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name make at count expected <<< "$entry"
  if ! bash -c "$make" > case.tif 2>/dev/null; then
    fail "$name: could not make the input"
    continue
  fi
  [ "$count" = 0 ] || damage case.tif "$at" "$count"
  # The peer agrees that the file is damaged, or that it is sound.
  peer_warned=no
  tifftopnm case.tif 2> peer.err > /dev/null || true
  grep -q 'Warning\|Error\|Bad code' peer.err && peer_warned=yes
  rm -f case.abic strict.abic
  code=0
  "$ABIC" encode case.tif case.abic 2> case.err || code=$?
  strict=0
  "$ABIC" encode --strict case.tif strict.abic 2> strict.err || strict=$?
  if [ "$expected" = sound ]; then
    check "$name: tifftopnm reads it without a word" [ "$peer_warned" = no ]
    check "$name: no warning, exit 0" bash -c "[ $code = 0 ] && ! grep -q warning case.err"
    check "$name: --strict codes it too" bash -c "[ $strict = 0 ] && [ -s strict.abic ]"
    continue
  fi
  check "$name: tifftopnm warns too" [ "$peer_warned" = yes ]
  if [ "$expected" = refuse ]; then
    check "$name: refused (exit 1), nothing written, the row named" bash -c \
      "[ $code = 1 ] && [ $strict = 1 ] && [ ! -e case.abic ] && grep -q 'damaged or truncated at row' case.err"
    continue
  fi
  check "$name: coded, exit 0" bash -c "[ $code = 0 ] && [ -s case.abic ]"
  check "$name: one counted warning naming libtiff's first message" bash -c \
    "[ \$(grep -c 'warning: libtiff: [0-9]* warning' case.err) = 1 ] && grep -q 'Fax[34]Decode' case.err"
  check "$name: --strict fails (exit 1) and writes nothing" bash -c \
    "[ $strict = 1 ] && [ ! -e strict.abic ] && grep -q 'nothing written (--strict)' strict.err"
done

finish
