#!/usr/bin/env bash
# Colour and alpha files whose content is black and white or gray: read as
# gray in every format, coding exactly like the PBM or PGM they were made
# from; any colour or transparent pixel refused, naming a tool that makes
# the file gray, and that tool's output accepted.
source "$(dirname "$0")/tool_test_lib.sh"
make_references

# le16 N / le32 N: N as little-endian bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# raw_tiff WIDTH HEIGHT BITS SAMPLES PHOTOMETRIC EXTRA PIXELS [COLOURMAP]:
# an uncompressed one-strip TIFF on stdout, for the layouts netpbm's
# pnmtotiff does not write (gray and alpha, palette with gray entries).
# PIXELS holds the raster; EXTRA is the ExtraSamples value (- for none);
# COLOURMAP holds the 3 x 2^BITS entries as 16-bit little-endian words.
raw_tiff() {
  local width=$1 height=$2 bits=$3 samples=$4 photometric=$5 extra=$6 pixels=$7 map=${8:-}
  local entries=10 map_size=0 data_size
  [ "$extra" != - ] && entries=$((entries + 1))
  [ -n "$map" ] && { entries=$((entries + 1)); map_size=$(stat -c %s "$map"); }
  data_size=$(stat -c %s "$pixels")
  local map_at=$((8 + 2 + 12 * entries + 4))
  local data_at=$((map_at + map_size))
  entry() { le16 "$1"; le16 "$2"; le32 "$3"; if [ "$2" = 3 ] && [ "$3" = 1 ]; then le16 "$4"; le16 0; else le32 "$4"; fi; }
  printf 'II*\0'; le32 8; le16 "$entries"
  entry 256 4 1 "$width"
  entry 257 4 1 "$height"
  le16 258; le16 3; le32 "$samples"; le16 "$bits"; le16 $((samples == 2 ? bits : 0))
  entry 259 3 1 1
  entry 262 3 1 "$photometric"
  entry 273 4 1 "$data_at"
  entry 277 3 1 "$samples"
  entry 278 4 1 "$height"
  entry 279 4 1 "$data_size"
  entry 284 3 1 1
  [ -n "$map" ] && entry 320 3 $((map_size / 2)) "$map_at"
  [ "$extra" != - ] && entry 338 3 1 "$extra"
  le32 0
  [ -n "$map" ] && cat "$map"
  cat "$pixels"
}

# The 16-level ramp as packed 4-bit samples (the strip pnmtotiff -none
# writes right after the header), as 8-bit samples with an alpha channel
# (the raster of a PAM), and palettes of gray and of colour.
pnmtotiff -none gray.pgm 2>/dev/null | tail -c +9 | head -c $(((97 + 1) / 2 * 61)) > gray4.raw
pnmdepth 255 gray.pgm | pamstack -tupletype=GRAYSCALE_ALPHA - <(pgmmake 1 97 61) 2>/dev/null |
  tail -c $((97 * 61 * 2)) > opaque.raw
pnmdepth 255 gray.pgm | pamstack -tupletype=GRAYSCALE_ALPHA - <(pgmmake 0.5 97 61) 2>/dev/null |
  tail -c $((97 * 61 * 2)) > halfclear.raw
for channel in 0 1 2; do for i in $(seq 0 15); do le16 $((i * 4369)); done; done > gray16.map
for channel in 0 1 2; do for i in $(seq 0 15); do le16 $((i * 17)); done; done > gray8.map
for channel in 0 1 2; do  # no green: magenta shades
  for i in $(seq 0 15); do le16 $((channel == 1 ? 0 : i * 4369)); done
done > colour.map
ppmmake red 4 4 > red.ppm

# name@how the input is made@encode's options@what it must give:
#   the stream it codes to (gray.abic, page.abic), or refused:MESSAGE@FIX,
#   FIX a command whose output (from the input in.img) --quantize accepts.
cases=(
  "PPM, gray pixels@pgmtoppm white gray.pgm@--gray@gray.abic"
  "plain PPM, gray pixels@pgmtoppm white gray.pgm | pnmtoplainpnm@--gray@gray.abic"
  "PPM, black and white@pgmtoppm white page.pbm@@page.abic"
  "PAM RGB, gray pixels@pgmtoppm white gray.pgm | pamtopam@--gray@gray.abic"
  "PAM gray and opaque alpha@pamstack -tupletype=GRAYSCALE_ALPHA gray.pgm <(pgmmake 1 97 61 | pnmdepth 15)@--gray@gray.abic"
  "PAM black and white@pamtopam < page.pbm@@page.abic"
  "TIFF RGB 8-bit, gray pixels@pgmtoppm white gray.pgm | pnmdepth 255 | pnmtotiff -truecolor@--gray@gray.abic"
  "TIFF RGB 16-bit, gray pixels@pgmtoppm white gray.pgm | pnmdepth 65535 | pnmtotiff -truecolor@--gray@gray.abic"
  "TIFF RGB, black and white@pgmtoppm white page.pbm | pnmtotiff -truecolor -lzw@@page.abic"
  "TIFF palette, 16-bit gray entries@raw_tiff 97 61 4 1 3 - gray4.raw gray16.map@--gray@gray.abic"
  "TIFF palette, 8-bit gray entries@raw_tiff 97 61 4 1 3 - gray4.raw gray8.map@--gray@gray.abic"
  "TIFF gray and opaque alpha@raw_tiff 97 61 8 2 1 2 opaque.raw@--gray@gray.abic"
  "PPM, red@cat red.ppm@--gray@refused:PPM image has colour pixels@ppmtopgm in.img"
  "plain PPM, red@pnmtoplainpnm red.ppm@--gray@refused:plain PPM image has colour pixels@ppmtopgm in.img"
  "PAM RGB, red@pamtopam < red.ppm@--gray@refused:PAM image has colour pixels@ppmtopgm in.img"
  "PAM gray, half transparent@pamstack -tupletype=GRAYSCALE_ALPHA gray.pgm <(pgmmake 0.5 97 61 | pnmdepth 15)@--gray@refused:PAM image has transparent pixels; flatten it first, e.g. with pamcomp@pamcomp in.img <(pgmmake 1 97 61)"
  "TIFF RGB, red@pnmtotiff -truecolor red.ppm@--gray@refused:TIFF image has colour pixels@tifftopnm in.img | ppmtopgm"
  "TIFF palette, colour entries@raw_tiff 97 61 4 1 3 - gray4.raw colour.map@--gray@refused:TIFF image has colour pixels@tifftopnm in.img | ppmtopgm"
  "TIFF gray, half transparent@raw_tiff 97 61 8 2 1 2 halfclear.raw@--gray@refused:TIFF image has transparent pixels; flatten it first, e.g. with ImageMagick@"
  "PNG RGB, red@pnmtopng red.ppm@--gray@refused:PNG image has colour pixels@pngtopnm in.img | ppmtopgm"
  "PNG gray, transparent black@pgmramp -lr 8 2 | pamtopng -transparent=black@--gray@refused:PNG image has transparent pixels; flatten it first, e.g. with pngtopnm -mix@pngtopnm -mix in.img"
)
for entry in "${cases[@]}"; do
  IFS='@' read -r name make options want fix <<< "$entry"
  if ! bash -c "$(declare -f le16 le32 raw_tiff); $make" > in.img 2>/dev/null; then
    fail "$name: could not make the input"
    continue
  fi
  rm -f out.abic
  code=0
  # shellcheck disable=SC2086
  "$ABIC" encode -q $options in.img out.abic 2> out.err || code=$?
  case "$want" in
    refused:*)
      check "$name: refused (exit 1), nothing written" bash -c "[ $code = 1 ] && [ ! -e out.abic ]"
      check "$name: says why and what fixes it" contains out.err "${want#refused:}"
      if [ -n "$fix" ]; then
        check "$name: what the named tool makes is accepted" bash -c \
          "($fix) 2>/dev/null | \"\$ABIC\" encode -q --gray --quantize - fixed.abic"
      fi
      ;;
    *)
      check "$name: codes like the PBM or PGM it was made from" \
        bash -c "[ $code = 0 ] && cmp -s out.abic $want"
      ;;
  esac
done

finish
